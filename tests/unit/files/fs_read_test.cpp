// The file browser's reading side on a real folder: listing order and what
// it leaves out, the bounded search, parents by syntax, kinds and texts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <optional>

#include "files_fixture.hpp"
#include "workspace/fs_browse.hpp"
#include "workspace/fs_read.hpp"
#include "util/text.hpp"

namespace trovik::workspace {
namespace {

using namespace trovik::files_test;

// Joins the names in the order they came, with a slash after folders, so one string checks order,
// kind and omissions together.
std::string names(const std::vector<DirEntryInfo>& entries) {
  std::string out;
  for (const auto& e : entries) out += (out.empty() ? "" : " ") + e.name + (e.is_dir ? "/" : "");
  return out;
}

class FsRead : public TempFolder {
 protected:
  std::string at(const std::string& name) const { return (root_ / name).string(); }
};

TEST_F(FsRead, ListingPutsFoldersFirstAndLeavesOutHiddenFoldersAndBrokenLinks) {
  // The same sort of name is treated differently by kind: the folders .git and node_modules are
  // left out, while the plain files .gitignore, dist and target stay. The folder Dist with its
  // capital stays as well.
  for (auto* d : {".git", "Dist", "zeta", "node_modules"}) fs::create_directory(root_ / d);
  for (auto* f : {"b.txt", "a.txt", ".gitignore", "dist", "target"}) put(root_ / f, "x");
  // A link to a folder is listed among the folders, a link to nothing not at all.
  fs::create_directory_symlink(root_ / "zeta", root_ / "link");
  fs::create_symlink(root_ / "missing", root_ / "broken");
  auto entries = list_dir(root_.string());
  EXPECT_EQ(names(entries), "Dist/ link/ zeta/ .gitignore a.txt b.txt dist target");
  EXPECT_EQ(entries[0].path, root_.string() + "/Dist");
  // A trailing slash on the folder must not turn into a double slash in the entries' paths.
  EXPECT_EQ(list_dir(root_.string() + "/")[0].path, root_.string() + "/Dist");
  EXPECT_EQ(outcome([&] { return names(list_dir(at("nope"))); }),
            "error: Could not open " + at("nope") + ": No such file or directory (os error 2)");
}

TEST_F(FsRead, SearchWalksDepthFirstWithinItsBounds) {
  fs::create_directories(root_ / "Reports/old");
  // Its name would match, but the walk does not enter .git, so it must be missing from the result.
  fs::create_directories(root_ / ".git/report");
  put(root_ / "Reports/old/report-1.txt", "");
  put(root_ / "Reports/report-2.txt", "");
  fs::create_directories(root_ / "deep/1/2/3/4/5/6/7/8/9");
  put(root_ / "deep/1/2/3/4/5/6/7/report-7", "");  // read at the last level
  put(root_ / "deep/1/2/3/4/5/6/7/8/report-8", "");  // one level too deep

  // The query is trimmed and compared without regard to case, so this finds both "Reports" and
  // "report-1.txt".
  auto found = search_files(root_.string(), "  REPORT ", std::nullopt);
  std::vector<std::string> got;
  // Cuts off the root and the slash after it, leaving paths relative to the test folder.
  for (const auto& e : found) got.push_back(e.path.substr(root_.string().size() + 1));
  // The system returns folder entries in no fixed order, so only the sorted set can be compared;
  // the order that does matter is checked separately below.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"Reports", "Reports/old/report-1.txt", "Reports/report-2.txt",
                                           "deep/1/2/3/4/5/6/7/report-7"}));
  // A folder that matches comes before what it holds.
  for (std::size_t i = 0; i < found.size(); ++i)
    if (found[i].name == "Reports") {
      // Whatever was found before the folder must not lie inside it.
      for (std::size_t j = 0; j < i; ++j) EXPECT_EQ(found[j].path.find("/Reports/"), std::string::npos);
    }
  // A limit of 0 still lets one result through, which the exact check after the loop pins down.
  struct Case {
    std::optional<std::uint32_t> limit;
    std::size_t at_most;
  } limits[] = {{0, 1}, {2, 2}, {500, 100}};
  for (const auto& c : limits) EXPECT_LE(search_files(root_.string(), "r", c.limit).size(), c.at_most);
  EXPECT_EQ(search_files(root_.string(), "r", 0).size(), 1u);
  // A query of nothing but white space finds nothing instead of matching every name, and a missing
  // root gives an empty result, not an error.
  EXPECT_TRUE(search_files(root_.string(), " \t", std::nullopt).empty());
  EXPECT_TRUE(search_files(at("missing"), "a", std::nullopt).empty());
}

TEST_F(FsRead, SearchExaminesAtMostTwentyThousandEntries) {
  for (int i = 0; i < 20005; ++i) put(root_ / ("f" + std::to_string(i)), "");
  EXPECT_EQ(search_files(root_.string(), "f", 100).size(), 100u);
  // Nothing matches: the walk still stops, having seen 20,000 names.
  EXPECT_TRUE(search_files(root_.string(), "zzz", 100).empty());
}

// The desktop under a Turkish locale: only its name matters to the case
// mapping, so the C.UTF-8 character data stands in for tr_TR.UTF-8.
class TurkishLocale : public TempFolder {
 protected:
  void SetUp() override {
    // Runs first because the paths below are built on root_.
    TempFolder::SetUp();
    fs::path ctype = "/usr/lib/locale/C.utf8/LC_CTYPE";
    if (!fs::exists(ctype)) GTEST_SKIP() << "no C.utf8 locale data to stand in for tr_TR";
    // setlocale looks under LOCPATH for a folder with the locale's name, so the copied data has to
    // sit in one called tr_TR.UTF-8.
    fs::create_directories(root_ / "locales/tr_TR.UTF-8");
    fs::copy_file(ctype, root_ / "locales/tr_TR.UTF-8/LC_CTYPE");
    const char* path = std::getenv("LOCPATH");
    // Copied because setenv may change what getenv pointed to; nullopt records that the variable
    // was not set at all, so that TearDown can remove it again.
    saved_path_ = path ? std::optional<std::string>(path) : std::nullopt;
    // Passing nullptr asks for the current locale without changing it. The returned text may be
    // overwritten by the next setlocale, hence the copy.
    saved_ctype_ = std::setlocale(LC_CTYPE, nullptr);
    ::setenv("LOCPATH", (root_ / "locales").c_str(), 1);
    // Without the Turkish name in force the test would pass without having tried anything, so it
    // stops here.
    ASSERT_NE(std::setlocale(LC_CTYPE, "tr_TR.UTF-8"), nullptr);
    // The searched files get a folder of their own, so the copied locale data does not appear in
    // listings.
    fs::create_directory(root_ / "files");
  }
  void TearDown() override {
    std::setlocale(LC_CTYPE, saved_ctype_.c_str());
    if (saved_path_) ::setenv("LOCPATH", saved_path_->c_str(), 1);
    else ::unsetenv("LOCPATH");
    // Comes last, since it deletes the folder that LOCPATH pointed to until now.
    TempFolder::TearDown();
  }
  std::string file(const std::string& name) const {
    put(root_ / "files" / name, "");
    return (root_ / "files" / name).string();
  }
  std::optional<std::string> saved_path_;
  std::string saved_ctype_;
};

TEST_F(TurkishLocale, SearchOrderAndKindsLowerCaseAsEverywhereElse) {
  struct Case {
    const char* in;
    const char* lowered;
  } lowered[] = {{"INVOICE.GIF", "invoice.gif"},
                 {"\u0130stanbul", "i\u0307stanbul"},  // the dotted capital keeps its dot
                 {"\u0131\u0049", "\u0131i"},
                 {"\u039F\u0394\u039F\u03A3 \u03A3\u0391", "\u03BF\u03B4\u03BF\u03C2 \u03C3\u03B1"},
                 {"bad \xFF", "bad \uFFFD"}};
  for (const auto& c : lowered) EXPECT_EQ(util::lower_text(c.in), c.lowered) << c.in;

  file("INVOICE.pdf");
  file("Index.txt");
  file("image.GIF");
  std::vector<std::string> found;
  for (const auto& e : search_files((root_ / "files").string(), "invoice", std::nullopt)) found.push_back(e.name);
  EXPECT_EQ(found, std::vector<std::string>{"INVOICE.pdf"});
  // Compared in lower case, "image" comes before "index" and that before "invoice". Sorting by
  // bytes would give exactly the reverse: INVOICE.pdf, Index.txt, image.GIF.
  EXPECT_EQ(names(list_dir((root_ / "files").string())), "image.GIF Index.txt INVOICE.pdf");
  EXPECT_EQ(file_info((root_ / "files/image.GIF").string()).kind, "image");
  EXPECT_EQ(file_info((root_ / "files/INVOICE.pdf").string()).kind, "pdf");
}

// The listing's own writer says what the entries' record would.
TEST(DirEntriesJson, WritesWhatTheRecordWrites) {
  // The rows cover what JSON has to escape or repair: no entries, quotes and backslashes, control
  // characters, letters beyond ASCII, and bytes that are not UTF-8.
  const std::vector<std::vector<DirEntryInfo>> cases{
      {},
      {{"a.txt", "/r/a.txt", false}},
      {{"sub", "/r/sub", true}, {"q\"uote\\back", "/r/q\"uote\\back", false}},
      {{"tab\tnew\nline\x01", "/r/tab", false}, {"\u00e9t\u00e9 \u6587", "/r/\u00e9t\u00e9", true}},
      {{"bad\xff\xfe", "/r/bad\xff", false}},
  };
  for (const auto& entries : cases) {
    // The replace handler matters for the last row: by default nlohmann throws on invalid UTF-8
    // instead of writing a replacement character.
    auto record = dispatch::records_json(entries).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(dir_entries_json(entries), record);
  }
}

TEST(FsParent, GoesBySyntaxOnly) {
  // A trailing slash is dropped before the last component is, so "/home/ann/docs/" gives
  // "/home/ann" and not "/home/ann/docs". The root and a bare name have no parent, and the paths
  // need not exist.
  struct Case {
    std::string path;
    std::optional<std::string> parent;
  } cases[] = {{"/home/ann/docs/", "/home/ann"}, {"/home", "/"}, {"/", std::nullopt},
               {"", std::nullopt},               {"notes.txt", std::nullopt}, {"a/b", "a"}};
  for (const auto& c : cases) EXPECT_EQ(parent_dir(c.path), c.parent) << c.path;
}

TEST_F(FsRead, KindsAndTextsOfFiles) {
  // Photo.PNG is an image by its extension whatever it holds, while the text rows depend on their
  // bytes. A mark selects the decoding and is not part of the text. In odd.txt the fifth byte is
  // half a UTF-16 unit and is dropped, leaving "h". Reading still works on binary files, with each
  // bad byte of latin1.txt turned into U+FFFD.
  struct Case {
    std::string name, bytes, kind;
    bool crlf;
    std::string text;
  } cases[] = {
      {"Photo.PNG", "not an image", "image", false, "not an image"},
      {"empty.xyz", "", "text", false, ""},
      {"utf8.txt", "h\xC3\xA9llo\r\nthere", "text", true, "h\xC3\xA9llo\r\nthere"},
      {"marked.txt", "\xEF\xBB\xBFhi", "text", false, "hi"},
      {"le.txt", std::string("\xFF\xFEh\0i\0\r\0\n\0", 10), "text", true, "hi\r\n"},
      {"be.txt", std::string("\xFE\xFF\0h\0i", 6), "text", false, "hi"},
      {"odd.txt", std::string("\xFF\xFEh\0i", 5), "text", false, "h"},
      {"latin1.txt", "caf\xE9 na\xEFve \xE0 la", "binary", false, "caf\xEF\xBF\xBD na\xEF\xBF\xBDve \xEF\xBF\xBD la"},
      {"nul.bin", std::string("a\0b", 3), "binary", false, std::string("a\0b", 3)},
      {"bom-only.txt", "\xEF\xBB\xBF", "text", false, ""},
  };
  for (const auto& c : cases) {
    put(root_ / c.name, c.bytes);
    auto info = file_info(at(c.name));
    EXPECT_EQ(info.kind, c.kind) << c.name;
    EXPECT_EQ(info.crlf, c.crlf) << c.name;
    // The size counts bytes on disk, the mark included: marked.txt has 5 although its text is the
    // 2 letters "hi".
    EXPECT_EQ(info.size, c.bytes.size()) << c.name;
    EXPECT_EQ(read_text_file(at(c.name)), c.text) << c.name;
  }
  fs::create_directory(root_ / "folder");
  EXPECT_EQ(outcome([&] { return file_info(at("folder")).kind; }), "error: " + at("folder") + " is a folder");
  EXPECT_EQ(outcome([&] { return read_data_url(at("folder")); }),
            "error: Could not read " + at("folder") + ": Is a directory (os error 21)");
  EXPECT_EQ(outcome([&] { return file_info(at("none")).kind; }),
            "error: Could not open " + at("none") + ": No such file or directory (os error 2)");
}

// What a save as UTF-8 would change, over the whole file, and the time a
// save compares with what was loaded.
TEST_F(FsRead, InvalidUtf8BytesAndModifiedTimeOfTextFiles) {
  // The count is of bytes, not sequences: the cut-off E2 82 counts as 2, and so does ED A0, since
  // A0 may not follow ED in UTF-8. Bytes that are not UTF-8 do not count in every file: utf16.txt,
  // three-latin1.txt and photo.png hold some and still give 0.
  struct Case {
    std::string name, bytes;
    std::uint64_t invalid;
  } cases[] = {
      {"clean.txt", "caf\xC3\xA9\n", 0},
      {"one-latin1.txt", "caf\xE9 ok\n", 1},
      {"cut-at-end.txt", "price \xE2\x82", 2},
      {"past-the-head.txt", std::string(9000, 'a') + "\xFF\xFE\xFF\xFE", 4},
      {"surrogate.txt", "a\xED\xA0" "b", 2},
      {"utf16.txt", std::string("\xFF\xFEh\0", 4), 0},
      {"three-latin1.txt", "\xE9\xE0\xEF", 0},
      {"photo.png", "\xFF\xD8\xFF", 0},
  };
  for (const auto& c : cases) {
    put(root_ / c.name, c.bytes);
    EXPECT_EQ(file_info(at(c.name)).invalid_utf8_bytes, c.invalid) << c.name;
  }
  // UTIME_OMIT leaves the access time alone. 1,700,000,000 s and 123,456,789 ns come out as
  // 1700000000123 ms, the rest below a millisecond being lost.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("clean.txt").c_str(), times, 0), 0);
  EXPECT_EQ(file_info(at("clean.txt")).modified_ms, 1700000000123);
}

TEST_F(FsRead, AFifoIsNeverWaitedOn) {
  // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so a
  // call that waited would hang the test.
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  auto info = file_info(at("pipe"));
  EXPECT_EQ(info.kind, "binary");
  EXPECT_FALSE(info.crlf);
  EXPECT_EQ(outcome([&] { return read_text_file(at("pipe")); }),
            "error: Could not read " + at("pipe") + ": not a regular file");
  EXPECT_EQ(outcome([&] { return read_data_url(at("pipe")); }),
            "error: Could not read " + at("pipe") + ": not a regular file");
}

TEST_F(FsRead, DataUrlsUpToTwentyFiveMegabytes) {
  put(root_ / "dot.png", "\x89PNG");
  EXPECT_EQ(read_data_url(at("dot.png")), "data:image/png;base64,iVBORw==");
  put(root_ / "notes", "hi");
  EXPECT_EQ(read_data_url(at("notes")), "data:application/octet-stream;base64,aGk=");
  const std::uint64_t limit = 25ull * 1024 * 1024;
  // The limit itself, 26,214,400 bytes, still passes; a single byte more is refused.
  for (std::uint64_t size : {limit, limit + 1}) {
    std::ofstream(root_ / "big.pdf", std::ios::binary).close();
    // Growing the empty file with resize_file avoids writing 25 MB of data from the test.
    fs::resize_file(root_ / "big.pdf", size);
    // 28 characters are exactly "data:application/pdf;base64,". The cut is made inside the call,
    // so an error text arrives whole.
    auto got = outcome([&] { return read_data_url(at("big.pdf")).substr(0, 28); });
    EXPECT_EQ(got, size == limit ? "data:application/pdf;base64," : "error: Too large to preview (over 25 MB).");
  }
  EXPECT_EQ(outcome([&] { return read_data_url(at("none")); }), "error: No such file or directory (os error 2)");
}

TEST_F(FsRead, TextOverSixtyFourMegabytesIsRefused) {
  std::ofstream(root_ / "huge.log").close();
  // One byte over the limit, 67,108,865 in all.
  fs::resize_file(root_ / "huge.log", 64ull * 1024 * 1024 + 1);
  EXPECT_EQ(outcome([&] { return read_text_file(at("huge.log")); }),
            "error: " + at("huge.log") + " is too large to open as text (64 MB).");
}

}  // namespace
}  // namespace trovik::workspace

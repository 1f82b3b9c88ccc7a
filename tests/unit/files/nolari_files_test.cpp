// Saving files that arrive in chats: names, sizes, base64 and free names in
// a real folder.
#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "files_fixture.hpp"
#include "nolari_files/base64_payload.hpp"
#include "nolari_files/file_commands.hpp"
#include "nolari_files/nolari_files.hpp"
#include "nolari_files/reveal.hpp"
#include "nolari_files/unique_file.hpp"
#include "util/base64.hpp"

namespace trovik::nolari_files {
namespace {

using namespace trovik::files_test;

TEST(Base64Payload, DecodesStrictStandardBase64) {
  // "Zg==" is valid because the low four bits of "g" (32) are zero; "h" is 33 and leaves a bit
  // that no byte takes up, so "Zh==" is refused. In the row with the letter é its two bytes bring
  // the length to 8, so the length check passes and the alphabet check reports it.
  struct Case {
    const char* text;
    std::string expect;  // bytes, or "error: ..." prefix
  } cases[] = {
      {"", ""},
      {"aGVsbG8=", "hello"},
      {"aGVs\nbG8g\r\n d29y bGQ=", "hello world"},
      {"aGVsbG8\xE2\x80\x83=", "hello"},  // an em space is white space too
      {"AAEC/w==", std::string("\x00\x01\x02\xff", 4)},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v\n", "foo"},
      {"aGVsbG8", "error: invalid base64: the length 7 is not a whole number of 4-character groups"},
      {"Zg=", "error: invalid base64: the length 3 is not"},
      {"-_-_", "error: invalid base64: invalid character '-' at offset 0"},  // URL-safe alphabet
      {"Zm9v_w==", "error: invalid base64: invalid character '_' at offset 4"},
      {"aGVsbG9=", "error: invalid base64: misplaced padding or stray bits before it at offset 7"},
      {"Zh==", "error: invalid base64: misplaced padding or stray bits"},  // stray bits before "=="
      {"aG=sbG8=", "error: invalid base64: misplaced padding"},           // "=" inside
      {"Zg=a", "error: invalid base64: "},
      {"====", "error: invalid base64: "},
      {"aGVsbA===", "error: invalid base64: "},   // too much padding
      {"aGVsbA==Zg==", "error: invalid base64: "},  // padding before the end
      {"Zm9v\xC3\xA9" "A=", "error: invalid base64: invalid character at offset 4"},  // a letter outside the alphabet
      {"Zm9v\xFF", "error: invalid base64: the text is not valid UTF-8"},
      {"not base64!", "error: invalid base64: "},
  };
  for (auto& c : cases) {
    std::string got = outcome([&] { return decode_base64_payload(c.text); });
    // Rows that expect an error give only the start of the message, so they may stop short of its
    // detail; decoded bytes must match in full.
    if (c.expect.rfind("error: ", 0) == 0)
      EXPECT_EQ(got.substr(0, c.expect.size()), c.expect) << c.text;
    else
      EXPECT_EQ(got, c.expect) << c.text;
  }
}

// Megabytes are decoded in pieces on several threads; a fault anywhere,
// near a piece's edge too, reads as it does in one piece (a text with
// characters to skip is never cut).
TEST(Base64Payload, MegabytesDecodeAsOnePieceDoes) {
  // 3,145,728 bytes divide by three, so the text is 4,194,304 characters without padding at its
  // end.
  std::string bytes(3 << 20, '\0');
  // A fixed formula gives varied bytes that are the same on every run, so a piece put in the wrong
  // place would show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 13);
  const std::string text = util::base64_encode(bytes);
  ASSERT_EQ(util::base64_decode(text), bytes);
  // A piece ends on a whole group of four characters, and the integer division comes before the
  // last multiplication to keep it so. With three pieces the first edge is 1,048,576 / 3 = 349,525
  // groups, or character 1,398,100. The group before and the group after each edge are both tried,
  // and the set merges edges that two piece counts share, such as the middle.
  std::set<std::size_t> near_edges;
  for (std::size_t count = 2; count <= 4; ++count)
    for (std::size_t k = 1; k < count; ++k)
      for (std::size_t at : {text.size() / 4 * k / count * 4 - 4, text.size() / 4 * k / count * 4})
        for (std::size_t d : {0, 2}) near_edges.insert(at + d);
  struct Fault {
    const char* what;
    std::size_t at;
    std::string put;
  } faults[] = {{"a character outside the alphabet", 0, "_"},
                {"padding that ends a piece early", 0, "AA=="},
                {"a letter above 127 after an earlier fault", 0, "\xC3\xA9"}};
  for (const auto& f : faults)
    for (std::size_t at : near_edges) {
      std::string bad = text;
      // Replaces as many characters as it inserts, so the length stays a multiple of four and the
      // length check does not answer first.
      bad.replace(at, f.put.size(), f.put);
      // Plants an earlier fault near the start, far from the edge; the error must then be the same
      // one whichever piece meets its own fault first.
      if (f.put.size() == 2 && f.put[0] == '\xC3') bad[1] = '_';
      auto whole = util::base64_decode(bad, "");
      auto cut = util::base64_decode(bad);
      // Both must have failed before their errors can be compared.
      ASSERT_FALSE(whole.has_value()) << f.what << " at " << at;
      ASSERT_FALSE(cut.has_value()) << f.what << " at " << at;
      EXPECT_EQ(cut.error(), whole.error()) << f.what << " at " << at;
    }
}

TEST(SafeFileName, KeepsOnlyALastComponentThatAnyFileSystemTakes) {
  // The path is used only when the name is blank, as in the rows with "   " and "". Both slashes
  // and backslashes separate components. Dots and spaces are trimmed at both ends, so ".." leaves
  // nothing and the default name steps in. The last row keeps 150 characters of 204, which cuts
  // the extension off too.
  struct Case {
    std::string name, path, expect;
  } cases[] = {
      {"report.md", "", "report.md"},
      {"../../etc/passwd", "", "passwd"},
      {"..\\..\\boot.ini", "", "boot.ini"},
      {"a<b>c:d\"e|f?g*h.txt", "", "a_b_c_d_e_f_g_h.txt"},
      {"tab\there\x7f.txt", "", "tab_here_.txt"},
      {"...", "", "nolari-file.txt"},
      {"..", "", "nolari-file.txt"},
      {" .hidden. ", "", "hidden"},
      {"   ", "/work/my folder/Quarterly plan.docx", "Quarterly plan.docx"},
      {"", "C:\\Users\\ann\\notes.txt", "notes.txt"},
      {"", "", "nolari-file.txt"},
      {"Überblick – März.pdf", "", "Überblick – März.pdf"},
      {std::string(200, 'x') + ".txt", "", std::string(150, 'x')},
  };
  for (auto& c : cases) EXPECT_EQ(safe_file_name(c.name, c.path), c.expect) << c.name << " | " << c.path;
}

TEST(FormatByteSize, UsesBinaryUnitsWithOneDecimal) {
  // The unit is chosen before rounding: 1,048,575 is still below a megabyte, and its 1023.999 KB
  // round to "1024.0 KB".
  struct Case {
    std::uint64_t count;
    const char* expect;
  } cases[] = {{0, "0 B"},           {1023, "1023 B"},        {1024, "1.0 KB"},       {1536, "1.5 KB"},
               {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {5242880, "5.0 MB"}};
  for (auto& c : cases) EXPECT_EQ(format_byte_size(c.count), c.expect) << c.count;
}

class UniqueFile : public TempFolder {};

TEST_F(UniqueFile, TakenNamesCountUpBeforeTheExtension) {
  // Only the last dot starts the extension, so "backup.tar.gz" counts up as "backup.tar-1.gz". The
  // leading dot of ".bashrc" is trimmed away, which leaves a name without an extension, and the
  // number goes at its end.
  struct Case {
    const char* name;
    std::vector<std::string> saved;  // three saves of the same name
  } cases[] = {
      {"notes.md", {"notes.md", "notes-1.md", "notes-2.md"}},
      {"backup.tar.gz", {"backup.tar.gz", "backup.tar-1.gz", "backup.tar-2.gz"}},
      {".bashrc", {"bashrc", "bashrc-1", "bashrc-2"}},
      {"Makefile", {"Makefile", "Makefile-1", "Makefile-2"}},
  };
  for (auto& c : cases) {
    // Each name gets its own folder, which does not exist yet; the first save has to create it.
    fs::path folder = root_ / c.name;
    for (std::size_t i = 0; i < c.saved.size(); ++i) {
      std::string content = "copy " + std::to_string(i);
      fs::path got = write_unique_file(folder, c.name, content);
      EXPECT_EQ(got, folder / c.saved[i]) << c.name;
      EXPECT_EQ(slurp(got), content);
    }
    EXPECT_EQ(slurp(folder / c.saved[0]), "copy 0") << "the first file is never overwritten";
  }
}

TEST_F(UniqueFile, AFreeNameIsAlsoFreeOfLinksAndFolders) {
  // The first name is held by a folder and the second by a link to nothing, so the count has to go
  // on to 2. A check that follows links would take the second for free.
  fs::create_directory(root_ / "report.txt");
  fs::create_symlink(root_ / "missing", root_ / "report-1.txt");
  EXPECT_EQ(write_unique_file(root_, "report.txt", "x"), root_ / "report-2.txt");
  EXPECT_FALSE(fs::exists(root_ / "missing")) << "a dangling link is not written through";
}

TEST_F(UniqueFile, ATraversingNameStaysInTheFolder) {
  // The folder part of the name is dropped instead of followed, so the file lands in `inbox` and
  // nothing appears beside it.
  fs::path folder = root_ / "inbox";
  fs::path got = write_unique_file(folder, "../../outside.txt", "x");
  EXPECT_EQ(got, folder / "outside.txt");
  EXPECT_EQ(listing(root_), "inbox");
}

TEST_F(UniqueFile, FailuresNameThePathAndLeaveNothingBehind) {
  put(root_ / "plain", "a file, not a folder");
  std::string got = outcome([&] { return write_unique_file(root_ / "plain" / "sub", "a.txt", "x").string(); });
  EXPECT_EQ(got, "error: Could not create " + (root_ / "plain" / "sub").string() + ": Not a directory (os error 20)");

  fs::create_directory(root_ / "long");
  std::string name;
  // The name passes the limit of 150 characters, but Linux file systems commonly allow 255 bytes,
  // so the failure comes from the system when the file is written.
  for (int i = 0; i < 150; ++i) name += "\xF0\x9F\x98\x80";  // 150 characters, 600 bytes: too long a name
  got = outcome([&] { return write_unique_file(root_ / "long", name, "x").string(); });
  EXPECT_EQ(got, "error: Could not write " + (root_ / "long" / name).string() + ": File name too long (os error 36)");
  EXPECT_EQ(listing(root_ / "long"), "") << "no temporary file is left";
}

class FileSave : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    // Both variables point into the test folder, so the documents folder and user-dirs.dirs are
    // looked up there and not in the real home of whoever runs the tests.
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    fs::create_directories(root_ / "config");
  }
};

TEST_F(FileSave, ADirOfNothingButSpacesSavesIntoTheDocumentsFolder) {
  struct Case {
    std::string user_dirs;  // user-dirs.dirs, or "" for none
    std::optional<std::string> dir;
    fs::path expect;
  } cases[] = {
      {"", std::nullopt, "home/Documents/Nolari/a.txt"},
      {"", std::string("   "), "home/Documents/Nolari/a.txt"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", std::nullopt, "home/Dokumente/Nolari/a.txt"},
      {"", std::string("picked/here"), "picked/here/a.txt"},
  };
  for (auto& c : cases) {
    // Clears what the previous row left, as a user-dirs.dirs that stayed behind would redirect the
    // next row.
    fs::remove_all(root_ / "home");
    fs::remove(root_ / "config" / "user-dirs.dirs");
    if (!c.user_dirs.empty()) put(root_ / "config" / "user-dirs.dirs", c.user_dirs);
    std::optional<std::string> dir = c.dir;
    // A real folder name is placed under root_, while a blank one is passed on unchanged, because
    // its being blank is what the row tests.
    if (dir && dir->find_first_not_of(' ') != std::string::npos) dir = (root_ / *dir).string();
    fs::path expect = root_ / c.expect;
    fs::path got = nolari_file_save("a.txt", "aGk=", dir);
    EXPECT_EQ(got, expect) << c.user_dirs;
    EXPECT_EQ(slurp(got), "hi");
  }
  // An absolute folder, found among the other entries; not created here.
  put(root_ / "config" / "user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
  // The entry is found although it is indented and follows a comment and another folder's line,
  // and "Nolari" is added to it.
  EXPECT_EQ(browser_files_dir(std::nullopt), fs::path("/srv/docs/Nolari"));
}

TEST_F(FileSave, BadBase64IsTheReplyAndWritesNothing) {
  // Three characters are not a whole group. That the folder is missing afterwards shows that
  // decoding comes before any folder is made.
  std::string got = outcome([&] { return nolari_file_save("a.txt", "aGk", (root_ / "out").string()).string(); });
  EXPECT_EQ(got.rfind("error: invalid base64: ", 0), 0u) << got;
  EXPECT_FALSE(fs::exists(root_ / "out"));
}

class Reveal : public TempFolder {};

TEST_F(Reveal, TargetsTheFolderOfAFileAndRefusesWhatIsNotThere) {
  fs::create_directories(root_ / "docs");
  put(root_ / "docs" / "a.txt", "x");
  // Makes "~" stand for the test folder, which the "~/docs/a.txt" row relies on.
  setenv("HOME", root_.c_str(), 1);
  unsetenv("USERPROFILE");
  // A folder is its own target and a file gives the folder that holds it. Outer spaces and quotes
  // are removed first, so a pasted, quoted path works, and the blank row's message ends with
  // nothing after the colon.
  struct Case {
    std::string text, expect;
  } cases[] = {
      {(root_ / "docs").string(), (root_ / "docs").string()},
      {"  \"" + (root_ / "docs" / "a.txt").string() + "\" ", (root_ / "docs").string()},
      {"~/docs/a.txt", (root_ / "docs").string()},
      {"docs/a.txt", "error: Not an absolute path: docs/a.txt"},
      {"  ", "error: Not an absolute path: "},
      {(root_ / "nope").string(), "error: Nothing exists at " + (root_ / "nope").string()},
  };
  for (auto& c : cases) EXPECT_EQ(outcome([&] { return reveal_target(c.text); }), c.expect) << c.text;
}

}  // namespace
}  // namespace trovik::nolari_files

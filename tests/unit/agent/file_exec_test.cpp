/*
 * Exercises the agent's file tools and the text helpers beneath them. The plain tests feed
 * split_lines, decode_text_file, looks_like_utf16, line_diff and is_under_dir from tables. The
 * fixture tests put real files below a temporary home, call an exec_ function with JSON arguments,
 * compare the value and text it returns, and often read the disk again afterwards. A failing tool
 * call is a normal result with an "error" key, so nothing here expects an exception. The messages
 * are compared word for word, which means a change of wording in a tool has to be made here too.
 */
#include "agent/exec/file_exec.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "agent/exec/file_text.hpp"
#include "agent/tool_base/path_checks.hpp"
#include "temp_env.hpp"

namespace fs = std::filesystem;
using namespace trovik::agent;
using nlohmann::json;

class FileTools : public trovik::testing::TempEnv {
 protected:
  // An absolute name would replace home() under the rules of the path operator, so the tests pass
  // relative names, with folders where needed, as in "d/b.txt".
  fs::path file(const std::string& name) const { return home() / name; }
  // The expected suffix comes from diff_marker itself, so the tests fix the counts and the
  // marker's place in the text but not its format.
  static std::string marker(unsigned added, unsigned removed) { return diff_marker(added, removed); }
};

// A final newline ends the last line and opens no empty one: "a" and "a\n" both give one line, and
// "" gives none. One carriage return goes with the newline after it, so "a\r\r\nb" gives "a\r" and
// "b", while the one in "a\r" stays because no newline follows.
TEST(FileText, SplitLinesTable) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r", {"a\r"}},
      {"\n", {""}},
      {"a\r\r\nb", {"a\r", "b"}},
  };
  for (const auto& c : cases) {
    auto got = split_lines(c.text);
    // The result is copied into a vector of strings, so the comparison does not depend on which
    // container or string-like element split_lines returns.
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.lines) << json(c.text);
  }
}

// A byte order mark of either order marks UTF-16 and is dropped from the text. Without a mark the
// little-endian bytes of "hi" are still recognised, but the big-endian ones are not and keep their
// zero bytes. Bytes that cannot be decoded turn into U+FFFD instead of failing the call.
TEST(FileText, DecodeTable) {
  struct Case {
    // Literals that hold zero bytes are given with their length, since a string made from a bare
    // literal ends at the first zero: "h\0i\0" would shrink to "h".
    std::string bytes;
    std::string text;
    bool utf16;
  } cases[] = {
      {"\xEF\xBB\xBFhi", "hi", false},
      {"h", "h", false},
      {std::string("\xFF\xFEh\0i\0", 6), "hi", true},
      {std::string("\xFE\xFF\0h\0i", 6), "hi", true},
      {std::string("h\0i\0", 4), "hi", true},
      {std::string("\0h\0i", 4), std::string("\0h\0i", 4), false},
      {"ok \xFF!", "ok \xEF\xBF\xBD!", false},
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80", true},  // a surrogate pair
      {std::string("\xFF\xFE\x3D\xD8", 4), "\xEF\xBF\xBD", true},               // a lone high surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},                           // overlong slash
  };
  for (const auto& c : cases) {
    // The input is shown as a JSON binary value because nlohmann's dump throws on a string that is
    // not valid UTF-8, as several of these are.
    EXPECT_EQ(decode_text_file(c.bytes), c.text) << json::binary({c.bytes.begin(), c.bytes.end()});
    EXPECT_EQ(looks_like_utf16(c.bytes), c.utf16) << json::binary({c.bytes.begin(), c.bytes.end()});
  }
}

// Lines are compared without their endings: "a\nb\n" against "a\r\nx\r\n" is one line added and
// one removed, since both begin with the same "a". A missing final newline is no difference
// either.
TEST(FileText, LineDiffTable) {
  struct Case {
    std::string before, after;
    // Added lines come first, then removed ones. An empty optional means that nothing was counted,
    // which is not the same as {0, 0}.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> counts;
  } cases[] = {
      {"", "a\nb\n", std::pair{2u, 0u}},
      {"a\nb\nc\n", "a\nc\n", std::pair{0u, 1u}},
      {"a\nb\n", "a\r\nx\r\n", std::pair{1u, 1u}},
      {"a\nb", "a\nb\n", std::pair{0u, 0u}},
  };
  for (const auto& c : cases) EXPECT_EQ(line_diff(c.before, c.after), c.counts) << c.before << "|" << c.after;
  // The cost is lines before times lines after: 3000 x 2000 gives up, 2000 x 2000 is counted.
  // big2000 is the beginning of big3000, so the first case also shows that a long common start
  // does not bring the cost below the limit.
  std::string big3000, big2000;
  for (int i = 0; i < 3000; ++i) big3000 += std::to_string(i) + "\n";
  for (int i = 0; i < 2000; ++i) big2000 += std::to_string(i) + "\n";
  EXPECT_EQ(line_diff(big3000, big2000), std::nullopt);  // 6,000,000 cells
  EXPECT_TRUE(line_diff(big2000, big2000).has_value());  // 4,000,000 is still counted
}

// A folder counts as being under itself, while a sibling that shares its first letters does not:
// "/tmp/a-b/c" is outside "/tmp/a". Dot parts are resolved first, so "/tmp/a/../x" means "/tmp/x"
// and is outside as well.
TEST(FileText, IsUnderDirComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* dir;
    bool under;
  } cases[] = {
      {"/tmp/a/b", "/tmp/a", true}, {"/tmp/a", "/tmp/a", true},    {"/tmp/a-b/c", "/tmp/a", false},
      {"/tmp", "/tmp/a", false},    {"/tmp/a/b", "/tmp/a/", true}, {"/other/a", "/tmp/a", false},
      {"/tmp/a/../x", "/tmp/a", false}, {"/tmp/a/./b", "/tmp/a", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_under_dir(c.path, c.dir), c.under) << c.path << " " << c.dir;
}

// A plain read returns the content as stored, CRLFs included. A usable offset or limit switches to
// chosen lines joined by "\n" and adds start_line, which counts from 1 while offset counts from 0:
// offset 1 gives "two" with start_line 2. An offset of -3 or a limit of 1.5 is treated as absent,
// and an offset past the end gives empty content, not an error.
TEST_F(FileTools, ReadTable) {
  write(file("crlf.txt"), "one\r\ntwo\r\n");
  write(file("empty.txt"), "");
  // Neither UTF-16 file has a byte order mark, so here the two orders part: the little-endian one
  // reads as "hi", the big-endian one is turned away as binary.
  write(file("u16.txt"), std::string("h\0i\0\n\0", 6));
  write(file("u16be.txt"), std::string("\0h\0i\0\n", 6));
  write(file("bin.dat"), std::string("PK\0\x03rest", 8));
  // A single zero byte makes the file binary, whatever its extension suggests.
  write(file("report.csv"), std::string("a,b\0", 4));
  std::string crlf = file("crlf.txt").string();
  struct Case {
    json args;
    json value;
    // Left empty where a case checks the value alone.
    std::string text;
  } cases[] = {
      {{{"path", crlf}},
       {{"path", crlf}, {"content", "one\r\ntwo\r\n"}, {"total_lines", 2}},
       "Read " + crlf + " (2 lines)"},
      {{{"path", crlf}, {"offset", 0}, {"limit", 5}},
       {{"path", crlf}, {"content", "one\ntwo"}, {"total_lines", 2}, {"start_line", 1}},
       ""},
      {{{"path", crlf}, {"offset", 1}}, {{"path", crlf}, {"content", "two"}, {"total_lines", 2}, {"start_line", 2}}, ""},
      {{{"path", crlf}, {"offset", 9}}, {{"path", crlf}, {"content", ""}, {"total_lines", 2}, {"start_line", 10}}, ""},
      {{{"path", crlf}, {"limit", 0}}, {{"path", crlf}, {"content", ""}, {"total_lines", 2}, {"start_line", 1}}, ""},
      {{{"path", crlf}, {"offset", -3}, {"limit", 1.5}},
       {{"path", crlf}, {"content", "one\r\ntwo\r\n"}, {"total_lines", 2}},
       ""},
      {{{"path", file("empty.txt").string()}},
       {{"path", file("empty.txt").string()}, {"content", ""}, {"total_lines", 0}},
       "Read " + file("empty.txt").string() + " (0 lines)"},
      {{{"path", file("u16.txt").string()}},
       {{"path", file("u16.txt").string()}, {"content", "hi\n"}, {"total_lines", 1}},
       ""},
      {{{"path", file("u16be.txt").string()}},
       {{"error", file("u16be.txt").string() + " is a binary file (no text to read)."}},
       ""},
      {{{"path", file("bin.dat").string()}}, {{"error", file("bin.dat").string() + " is a binary file (no text to read)."}}, ""},
      {{{"path", file("report.csv").string()}},
       {{"error", file("report.csv").string() + " is a binary file (no text to read)."}},
       ""},
      {{{"path", home().string()}}, {{"error", home().string() + " is a folder - use list_directory."}}, ""},
      {{{"path", file("missing").string()}},
       {{"error", "could not read " + file("missing").string() + ": No such file or directory"}},
       ""},
      {json::object(), {{"error", "no path provided"}}, "error: no path provided"},
      {{{"path", ""}}, {{"error", "no path provided"}}, ""},
      {{{"path", 5}}, {{"error", "no path provided"}}, ""},
  };
  for (const auto& c : cases) {
    auto out = exec_read_file(c.args);
    EXPECT_EQ(out.value, c.value) << c.args;
    if (!c.text.empty()) {
      EXPECT_EQ(out.text, c.text) << c.args;
    }
  }
}

// The answer has to come from the file's type or size before any content is read: opening a FIFO
// for reading normally waits for a writer, and /dev/zero has no end. A mistake may therefore show
// up as a hanging test and not as a failed comparison.
TEST_F(FileTools, ReadRefusesFifosDevicesAndHugeFilesWithoutBlocking) {
  std::string fifo = file("pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string huge = file("huge.log").string();
  write(huge, "");
  // Growing the file this way writes no content by hand. The 5 bytes above 21 x 1048576 must not
  // push the reported size up to 22 MB.
  fs::resize_file(huge, 21 * 1048576 + 5);
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {fifo, fifo + " is not a regular file."},
      {"/dev/zero", "/dev/zero is not a regular file."},
      {huge, huge + " is 21 MB - too large to read whole; use search_in_files or a command (Select-String / "
                    "Get-Content -TotalCount)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exec_read_file({{"path", c.path}}).value, json({{"error", c.error}})) << c.path;
    // An edit has to read the file first, so it is held to the same limits and gives the same
    // messages as a read.
    EXPECT_EQ(exec_edit_file({{"path", c.path}, {"old_text", "x"}}).value, json({{"error", c.error}})) << c.path;
  }
  // Writing needs the check as well, because opening a FIFO for writing normally waits for a
  // reader.
  EXPECT_EQ(exec_write_file({{"path", fifo}, {"content", "x"}}).value, json({{"error", fifo + " is not a regular file."}}));
  // Deleting a FIFO removes it without reading it.
  EXPECT_EQ(exec_delete_file({{"path", fifo}}).text, "Deleted " + fifo + ".");
}

// The limit is 20000 characters. One more is cut back to 20000 plus a line with the full length,
// and a note tells how to go on; exactly 20000 come back without the note.
TEST_F(FileTools, ReadCutsLongContentWithANote) {
  write(file("long.txt"), std::string(20001, 'x'));
  auto out = exec_read_file({{"path", file("long.txt").string()}});
  EXPECT_EQ(out.value["content"], std::string(20000, 'x') + "\n\u2026[truncated, 20001 chars total]");
  EXPECT_EQ(out.value["note"], "Content was cut. Read the rest with offset/limit (line numbers).");
  write(file("exact.txt"), std::string(20000, 'x'));
  EXPECT_FALSE(exec_read_file({{"path", file("exact.txt").string()}}).value.contains("note"));
}

// The first three writes build on one another, so their byte counts and markers hold in this order
// only. The size reported is that of the whole file afterwards, not of the content passed in.
TEST_F(FileTools, WriteCreatesFoldersAndReportsWhatItDid) {
  fs::path target = home() / "new" / "deep" / "a.txt";
  auto out = exec_write_file({{"path", target.string()}, {"content", "one\ntwo\n"}});
  EXPECT_EQ(out.text, "Created " + target.string() + " (8 bytes)" + marker(2, 0));
  // The folder note names the full parent path, although two levels, new and deep, had to be made.
  EXPECT_EQ(out.value, json({{"result", "Created " + target.string() + " - now 8 bytes on disk. (Created the folder " +
                                            target.parent_path().string() + ".) Tell the user this exact path."},
                             {"path", target.string()},
                             {"bytes", 8},
                             {"created", true}}));
  EXPECT_EQ(read(target), "one\ntwo\n");

  // The second line alone changes, from "two" to "2", which makes one line added and one removed.
  out = exec_write_file({{"path", target.string()}, {"content", "one\n2\n"}});
  EXPECT_EQ(out.text, "Overwrote " + target.string() + " (6 bytes)" + marker(1, 1));
  EXPECT_EQ(out.value["created"], false);

  // The 6 bytes already there and the 6 of "three\n" make the 12 reported.
  out = exec_write_file({{"path", target.string()}, {"content", "three\n"}, {"append", true}});
  EXPECT_EQ(out.text, "Appended to " + target.string() + " (12 bytes)" + marker(1, 0));
  EXPECT_EQ(read(target), "one\n2\nthree\n");

  fs::path fresh = home() / "fresh.txt";
  // Appending to a file that is not there creates it: created is true while the wording stays
  // "Appended to".
  out = exec_write_file({{"path", fresh.string()}, {"content", "x"}, {"append", true}});
  EXPECT_EQ(out.value["created"], true);
  EXPECT_EQ(out.value["result"], "Appended to " + fresh.string() + " - now 1 bytes on disk. Tell the user this exact path.");

  // A relative path lands in the scratch folder, and the result then carries a warning that the
  // file will not outlast the run.
  out = exec_write_file({{"path", "notes.txt"}, {"content", "scratch"}});
  fs::path scratch = tmp() / "trovik-agent-scratch" / "notes.txt";
  EXPECT_EQ(out.value["result"], "Created " + scratch.string() +
                                     " - now 7 bytes on disk. This is your private scratch folder (deleted after the "
                                     "run) - write to an absolute path the user can see if they should keep it.");
  EXPECT_EQ(read(scratch), "scratch");

  // A file too large to read for the diff was still there: it is overwritten, not created.
  fs::path huge = home() / "huge.log";
  write(huge, "");
  fs::resize_file(huge, 21 * 1048576);
  out = exec_write_file({{"path", huge.string()}, {"content", "short\n"}});
  // No marker follows the size, since without the old content there is nothing to count against.
  EXPECT_EQ(out.text, "Overwrote " + huge.string() + " (6 bytes)");
  EXPECT_EQ(out.value["created"], false);

  fs::create_directories(home() / "ro");
  // Without write permission on the folder no new entry can be made in it. Root is not held back
  // by these bits, so the check is skipped for root.
  fs::permissions(home() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {
    auto denied = exec_write_file({{"path", (home() / "ro" / "f").string()}, {"content", "x"}});
    EXPECT_EQ(denied.value["error"], "could not write " + (home() / "ro" / "f").string() + ": Permission denied");
  }
}

// Line endings do not hinder a match: "a\nb" finds "a\r\nb", and the new text is written with the
// file's CRLFs. Matches are taken from the left without overlap, so "aaaa" holds "aa" twice and
// becomes "bb". In the error rows after equals before, which shows that a refused edit leaves the
// file alone.
TEST_F(FileTools, EditTable) {
  std::string p = file("code.txt").string();
  struct Case {
    std::string before;
    // The loop adds the path. Where new_text is missing the match is deleted, as when "line\n"
    // becomes "\n".
    json args;
    std::string after;
    json value;
    std::string text;
  } cases[] = {
      {"a\r\nb\r\nc\r\n", {{"old_text", "a\nb"}, {"new_text", "x\ny"}}, "x\r\ny\r\nc\r\n",
       {{"result", "Edited " + p + " (1 replacement)."}}, "Edited " + p + " (1 replacement)." + marker(2, 2)},
      {"k k k", {{"old_text", "k"}, {"new_text", "m"}, {"replace_all", true}}, "m m m",
       {{"result", "Edited " + p + " (3 replacements)."}}, ""},
      {"k", {{"old_text", "k"}, {"new_text", "m"}, {"replace_all", true}}, "m",
       {{"result", "Edited " + p + " (1 replacement)."}}, ""},
      {"aaaa", {{"old_text", "aa"}, {"new_text", "b"}, {"replace_all", true}}, "bb",
       {{"result", "Edited " + p + " (2 replacements)."}}, ""},
      {"k k", {{"old_text", "k"}, {"new_text", "m"}}, "k k",
       {{"error", "old_text appears 2 times in " + p +
                      " - include more surrounding lines to make it unique, or set replace_all."}},
       ""},
      {"abc", {{"old_text", "B"}}, "abc",
       {{"error", "old_text was not found in " + p +
                      " - read_file it again and copy the snippet exactly (whitespace matters)."}},
       ""},
      {"abc", {{"old_text", ""}}, "abc", {{"error", "edit_file needs 'path' and a non-empty 'old_text'"}}, ""},
      {"ab\xFF", {{"old_text", "a"}}, "ab\xFF",
       {{"error", "could not read " + p + ": stream did not contain valid UTF-8"}}, ""},
      {"line\n", {{"old_text", "line"}}, "\n", {{"result", "Edited " + p + " (1 replacement)."}}, ""},
  };
  std::string folder = home().string();
  EXPECT_EQ(exec_edit_file({{"path", folder}, {"old_text", "x"}}).value,
            json({{"error", "could not read " + folder + ": Is a directory"}}));
  // Each case is copied because its args gain the path, and the file is written afresh so that no
  // case sees the result of the one before.
  for (auto c : cases) {
    write(p, c.before);
    c.args["path"] = p;
    auto out = exec_edit_file(c.args);
    EXPECT_EQ(out.value, c.value) << c.args;
    EXPECT_EQ(read(p), c.after) << c.args;
    if (!c.text.empty()) {
      EXPECT_EQ(out.text, c.text);
    }
  }
}

// Entries come back sorted, folders with a trailing slash. The link to a folder has none, because
// it is listed as a link and not as what it leads to.
TEST_F(FileTools, DeleteAndList) {
  write(file("d/b.txt"), "1\n2\n3");
  write(file("d/A.txt"), "");
  fs::create_directories(home() / "d" / "sub");
  fs::create_symlink(home() / "d" / "sub", home() / "d" / "link");
  std::string d = (home() / "d").string();
  auto list = exec_list_directory({{"path", d}});
  EXPECT_EQ(list.value, json({{"entries", {"A.txt", "b.txt", "link", "sub/"}}, {"count", 4}}));
  EXPECT_EQ(list.text, "4 items in " + d);
  EXPECT_EQ(exec_list_directory({{"path", d + "/b.txt"}}).value["error"],
            "could not list " + d + "/b.txt: Not a directory");
  EXPECT_EQ(exec_list_directory(json::object()).value["error"], "no path provided");

  auto del = exec_delete_file({{"path", d + "/b.txt"}});
  // The last line of b.txt has no newline but still counts, hence three lines removed.
  EXPECT_EQ(del.text, "Deleted " + d + "/b.txt." + marker(0, 3));
  EXPECT_EQ(del.value, json({{"result", "Deleted " + d + "/b.txt."}}));
  EXPECT_FALSE(fs::exists(d + "/b.txt"));
  // A folder is not deleted, not even an empty one such as sub.
  EXPECT_EQ(exec_delete_file({{"path", d + "/sub"}}).value["error"], "could not delete " + d + "/sub: Is a directory");
  EXPECT_EQ(exec_delete_file({{"path", d + "/none"}}).value["error"],
            "could not delete " + d + "/none: No such file or directory");
}

// A project file that is another name of ~/.bashrc is changed under its own
// name only, however the tool writes it.
TEST_F(FileTools, HardLinkedFileChangesOnlyUnderTheNameGiven) {
  struct Case {
    const char* tool;
    json args;
    std::string text;
  } cases[] = {
      {"write_file", {{"content", "new"}}, "new"},
      {"write_file", {{"content", "+"}, {"append", true}}, "rc+"},
      {"edit_file", {{"old_text", "rc"}, {"new_text", "ed"}}, "ed"},
  };
  for (auto c : cases) {
    write(home() / ".bashrc", "rc");
    // The name left by the previous round has to go, since create_hard_link fails on a name that
    // exists. In the first round there is nothing to remove, which is no error.
    fs::remove(home() / "proj" / "rc");
    fs::create_directories(home() / "proj");
    // Both names now share one inode, so writing in place through either would change the other.
    fs::create_hard_link(home() / ".bashrc", home() / "proj" / "rc");
    c.args["path"] = (home() / "proj" / "rc").string();
    auto out = std::string(c.tool) == "write_file" ? exec_write_file(c.args) : exec_edit_file(c.args);
    EXPECT_FALSE(out.value.contains("error")) << c.tool << out.value;
    EXPECT_EQ(read(home() / "proj" / "rc"), c.text) << c.tool;
    EXPECT_EQ(read(home() / ".bashrc"), "rc") << c.tool;
    // A count of 1 shows that the project file has become a file of its own and that no further
    // link to the old content was left behind.
    EXPECT_EQ(fs::hard_link_count(home() / ".bashrc"), 1u) << c.tool;
  }
}

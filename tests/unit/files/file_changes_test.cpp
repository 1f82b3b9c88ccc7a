// The file browser's changes on a real folder: encodings kept, whole-file
// replacement, refusals that change nothing.
#include <sys/stat.h>

#include "files_fixture.hpp"
#include "workspace/file_changes.hpp"

namespace trovik::workspace {
namespace {

using namespace trovik::files_test;

// Gives a call without a result the text "ok", so success and refusal compare as strings. Only a
// CommandError becomes "error: ..."; another exception passes through and fails the test.
std::string run(const std::function<void()>& f) {
  return outcome([&] {
    f();
    return std::string("ok");
  });
}

class FileChanges : public TempFolder {
 protected:
  std::string at(const std::string& name) const { return (root_ / name).string(); }
};

TEST_F(FileChanges, SavingKeepsTheEncodingTheFileAnnounces) {
  // In the UTF-16 LE row the four UTF-8 bytes F0 9F 98 80 are U+1F600, which becomes the pair D83D
  // DE00, stored as 3D D8 00 DE. UTF-16 strings get an explicit length because a zero byte would
  // end them early. Literals are split where a following "a" would be read as another hex digit of
  // the escape.
  struct Case {
    const char* label;
    std::optional<std::string> before;  // nullopt: no file yet
    std::string content, expect;
  } cases[] = {
      {"new file", std::nullopt, "héllo\n", "h\xc3\xa9llo\n"},
      {"plain UTF-8", std::string("old"), "new", "new"},
      {"UTF-8 mark", std::string("\xEF\xBB\xBFold"), "a\r\nb", "\xEF\xBB\xBF" "a\r\nb"},
      {"half a UTF-8 mark", std::string("\xEF\xBB"), "x", "x"},
      {"UTF-16 LE", std::string("\xFF\xFEo\0", 4), "a\xF0\x9F\x98\x80",
       std::string("\xFF\xFE" "a\0" "\x3D\xD8\x00\xDE", 8)},
      {"UTF-16 BE", std::string("\xFE\xFF\0o", 4), "a\n", std::string("\xFE\xFF\0a\0\n", 6)},
      {"CR LF replaced by LF", std::string("a\r\nb\r\n"), "a\nb\n", "a\nb\n"},
  };
  for (auto& c : cases) {
    std::string path = at(std::string("f-") + c.label);
    // The old bytes must be on disk before the save, as the mark is found there and not in the new
    // content. Two bytes of a UTF-8 mark do not count as one, so that row ends as plain "x".
    if (c.before) put(path, *c.before);
    EXPECT_EQ(run([&] { write_text_file(path, c.content); }), "ok") << c.label;
    EXPECT_EQ(slurp(path), c.expect) << c.label;
  }
}

TEST_F(FileChanges, ASaveReplacesTheWholeFileAndKeepsItsModeAndLinks) {
  std::string real = at("real.txt");
  // Longer than the new text, so writing over it in place would leave a tail of old bytes.
  put(real, "old content that is longer");
  ::chmod(real.c_str(), 0640);
  // The save below goes through this link: it must change real.txt and leave the link itself a
  // link.
  fs::create_symlink(real, root_ / "link.txt");
  struct stat before {};
  ::stat(real.c_str(), &before);

  write_text_file(at("link.txt"), "new");

  EXPECT_TRUE(fs::is_symlink(root_ / "link.txt")) << "the link still points at its file";
  EXPECT_EQ(slurp(real), "new");
  struct stat after {};
  ::stat(real.c_str(), &after);
  // The mask drops the file type bits that st_mode also holds and leaves the permissions.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // Two files that exist at the same time cannot share an inode number, so a new file prepared
  // beside the old one has to show a different one.
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file was moved in, not the old one truncated";
  EXPECT_EQ(listing(root_), "link.txt real.txt") << "no temporary file is left";
}

TEST_F(FileChanges, WritesFailWithThePathAndTheSystemText) {
  fs::create_directory(root_ / "folder");
  // The rows hold closures because they mix two functions; both must report the same wording for
  // the same system error.
  struct Case {
    std::function<void()> call;
    std::string expect;
  } cases[] = {
      {[&] { write_text_file(at("missing/a.txt"), "x"); },
       "error: Could not write " + at("missing/a.txt") + ": No such file or directory (os error 2)"},
      {[&] { write_text_file(at("folder"), "x"); },
       "error: Could not write " + at("folder") + ": Is a directory (os error 21)"},
      {[&] { write_base64_file(at("missing/b.bin"), "AAE="); },
       "error: Could not write " + at("missing/b.bin") + ": No such file or directory (os error 2)"},
  };
  for (auto& c : cases) EXPECT_EQ(run(c.call), c.expect);
  EXPECT_FALSE(fs::exists(root_ / "missing")) << "parent folders are not created";
}

TEST_F(FileChanges, Base64ArrivesAsBytesOrIsRefusedWithoutATouch) {
  put(at("keep.bin"), "keep");
  // Line breaks inside and after the text are skipped: AAEC gives 00 01 02 and /w== gives ff.
  EXPECT_EQ(run([&] { write_base64_file(at("out.bin"), "AAEC\n/w==\n"); }), "ok");
  EXPECT_EQ(slurp(at("out.bin")), std::string("\x00\x01\x02\xff", 4));
  std::string got = run([&] { write_base64_file(at("keep.bin"), "not base64"); });
  // rfind with position 0 tests for a prefix, so the decoder's own detail after it stays open.
  EXPECT_EQ(got.rfind("error: invalid base64: ", 0), 0u) << got;
  EXPECT_EQ(slurp(at("keep.bin")), "keep");
}

TEST_F(FileChanges, CreatingRefusesWhatExistsAndMakesMissingParents) {
  put(at("taken.txt"), "keep me");
  fs::create_directory(root_ / "dir");
  // A link to a folder counts as a taken name too, so create_dir refuses it although a folder is
  // already reachable there.
  fs::create_symlink(root_ / "dir", root_ / "dirlink");
  const std::string exists = std::string("error: ") + kAlreadyExists;
  // The first two rows need parents made for them. In the last two a plain file stands where a
  // parent should be: create_file then gives the bare system text, while create_dir also names the
  // path.
  struct Case {
    std::function<void()> call;
    std::string expect;
  } cases[] = {
      {[&] { create_file(at("a/b/c.txt")); }, "ok"},
      {[&] { create_dir(at("x/y/z")); }, "ok"},
      {[&] { create_file(at("taken.txt")); }, exists},
      {[&] { create_file(at("dir")); }, exists},
      {[&] { create_dir(at("taken.txt")); }, exists},
      {[&] { create_dir(at("dirlink")); }, exists},
      {[&] { create_file(at("taken.txt/inner")); },
       "error: Not a directory (os error 20)"},
      {[&] { create_dir(at("taken.txt/inner")); },
       "error: Could not create " + at("taken.txt/inner") + ": Not a directory (os error 20)"},
  };
  for (auto& c : cases) EXPECT_EQ(run(c.call), c.expect);
  EXPECT_TRUE(fs::is_regular_file(root_ / "a/b/c.txt"));
  EXPECT_EQ(fs::file_size(root_ / "a/b/c.txt"), 0u);
  EXPECT_TRUE(fs::is_directory(root_ / "x/y/z"));
  EXPECT_EQ(slurp(at("taken.txt")), "keep me");
}

TEST_F(FileChanges, CreatingAFileNeverWritesThroughADanglingLink) {
  // The target is absent, so a check that follows links would call the name free, and a plain open
  // for writing would then create target.txt.
  fs::create_symlink(root_ / "target.txt", root_ / "dangling");
  EXPECT_EQ(run([&] { create_file(at("dangling")); }), std::string("error: ") + kAlreadyExists);
  EXPECT_FALSE(fs::exists(root_ / "target.txt"));
}

TEST_F(FileChanges, RenamingNeverReplacesAnExistingName) {
  put(at("a.txt"), "a");
  put(at("b.txt"), "b");
  const std::string exists = std::string("error: ") + kAlreadyExists;
  // The rename that succeeds comes last, because it takes away the a.txt that the rows before it
  // use as their source. Renaming a file to its own name is refused like any other taken name. A
  // missing target folder is not created and reads the same as a missing source.
  struct Case {
    std::string from, to, expect;
  } cases[] = {
      {"a.txt", "b.txt", exists},
      {"a.txt", "a.txt", exists},
      {"missing.txt", "c.txt", "error: Could not rename: No such file or directory (os error 2)"},
      {"a.txt", "no/such/folder.txt", "error: Could not rename: No such file or directory (os error 2)"},
      {"a.txt", "renamed.txt", "ok"},
  };
  for (auto& c : cases) EXPECT_EQ(run([&] { rename_entry(at(c.from), at(c.to)); }), c.expect) << c.from << " -> " << c.to;
  EXPECT_EQ(slurp(at("b.txt")), "b");
  EXPECT_EQ(slurp(at("renamed.txt")), "a");
  EXPECT_EQ(listing(root_), "b.txt renamed.txt");
}

TEST_F(FileChanges, DeletingRemovesTreesButNeverFollowsLinks) {
  fs::create_directories(root_ / "kept/inner");
  put(at("kept/inner/file.txt"), "x");
  fs::create_symlink(root_ / "kept", root_ / "link-to-kept");
  fs::create_directories(root_ / "tree/sub");
  put(at("tree/sub/f.txt"), "x");
  // A link inside the tree: deleting the tree has to remove the link itself and not descend into
  // `kept`.
  fs::create_symlink(root_ / "kept", root_ / "tree/sub/inner-link");
  fs::create_symlink(root_ / "nothing", root_ / "broken");
  put(at("file.txt"), "x");
  // The order matters for file.txt: the first delete removes it and the second finds nothing. A
  // dangling link is reported as gone, yet it stays in the folder, which is why the final listing
  // still shows it.
  struct Case {
    std::string path, expect;
  } cases[] = {
      {"link-to-kept", "ok"},
      {"tree", "ok"},
      {"file.txt", "ok"},
      {"file.txt", "error: It no longer exists."},
      {"broken", "error: It no longer exists."},
      {"never-was", "error: It no longer exists."},
  };
  for (auto& c : cases) EXPECT_EQ(run([&] { delete_entry(at(c.path)); }), c.expect) << c.path;
  EXPECT_EQ(slurp(at("kept/inner/file.txt")), "x") << "the linked folder keeps its contents";
  EXPECT_EQ(listing(root_), "broken kept");
}

}  // namespace
}  // namespace trovik::workspace

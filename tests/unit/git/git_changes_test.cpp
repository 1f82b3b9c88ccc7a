// The dock's git changes on repositories built here with the real git:
// each kind of change compared with what the dock expects, the 5 MiB
// boundary, and a repository whose configuration names programs that must
// never run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "git/git_changes.hpp"
#include "common/other_user.hpp"
#include "looking_repos.hpp"

namespace trovik::git {
namespace {

namespace fs = std::filesystem;

// Writes the bytes exactly as given: binary mode keeps "\r\n" and NUL bytes as they are, and an
// existing file is replaced, so a second put of the same name is an edit. The temporary stream
// closes at the end of the statement, which puts the content on disk before the next git command
// or library call looks at it.
void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Gives each test an empty repository of its own, with git cut off from the user's and the
// machine's configuration. Tests change files with put and git, then compare what the library
// answers for repo().
class GitRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps test processes running side by side out of each other's
    // folders. The remove_all below clears what an earlier run with the same id may have left.
    root_ = fs::temp_directory_path() / ("git-changes-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    // The branch name is given outright, so it doesn't depend on git's built-in default.
    git("init -q -b main .");
    // With global and system configuration switched off there is no identity to fall back on, and
    // the commits in the tests need one.
    git("config user.email t@example.com");
    git("config user.name T");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The arguments go through the shell unescaped, so a caller has to quote names with spaces
  // itself. ASSERT_EQ leaves only this helper: after a failed command the calling test carries on,
  // with the arguments in the failure text.
  void git(const std::string& args) {
    std::string cmd = "cd '" + root_.string() + "' && git " + args + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << args;
  }
  std::string repo() const { return root_.string(); }

  // "status path +a -d" for each entry.
  std::vector<std::string> status() {
    auto files = git_status(repo());
    EXPECT_TRUE(files.has_value()) << files.error().message;
    std::vector<std::string> out;
    for (const auto& f : *files)
      out.push_back(f.status + " " + f.path + " +" + std::to_string(f.additions) + " -" + std::to_string(f.deletions));
    return out;
  }

  fs::path root_;
};

TEST_F(GitRepo, EachKindOfChange) {
  // The first block is the committed state. Each later edit turns one of these files into one kind
  // of change, except crlf.txt, which stays untouched for the checks of an unchanged file.
  put(root_ / "kept.txt", "one\ntwo\n");
  put(root_ / "gone.txt", "bye\n");
  put(root_ / "old name.txt", "same\n");
  put(root_ / "staged.txt", "a\n");
  // The length is passed because the first byte is NUL; without it the string would be built
  // empty.
  put(root_ / "pic.bin", std::string("\0\1\2", 3));
  put(root_ / "crlf.txt", "x\r\ny\r\n");
  git("add -A");
  git("commit -q -m first");
  // "two" becomes "TWO" and "three" is new: two lines added, one removed, hence "+2 -1" below.
  put(root_ / "kept.txt", "one\nTWO\nthree\n");
  fs::remove(root_ / "gone.txt");
  // git mv stages the move with the content unchanged, so it is listed as one rename with zero
  // counts instead of a deletion and an addition.
  git("mv 'old name.txt' renamed.txt");
  put(root_ / "staged.txt", "a\nb\n");
  git("add staged.txt");
  // The file now differs both between HEAD and the index and between the index and the disk, which
  // gives "MM". The expected +2 covers both steps: "b" is staged, "c" is not.
  put(root_ / "staged.txt", "a\nb\nc\n");
  put(root_ / "pic.bin", std::string("\0\1\3", 3));
  put(root_ / "new file.txt", "fresh\n");
  put(root_ / "caf\xC3\xA9.txt", "accent\n");

  auto got = status();
  // Sorting makes the comparison independent of the order git_status answers in. The expected rows
  // are in byte order, where a space comes before a letter, so "M " rows precede "MM".
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "?? caf\xC3\xA9.txt +0 -0",
                     "?? new file.txt +0 -0",
                     "D gone.txt +0 -1",
                     "M kept.txt +2 -1",
                     "M pic.bin +0 -0",
                     "MM staged.txt +2 -0",
                     "R old name.txt -> renamed.txt +0 -0",
                 }));

  auto diff = git_diff_file(repo(), "kept.txt");
  ASSERT_TRUE(diff);
  EXPECT_NE(diff->find("+TWO\n"), std::string::npos);
  // An untracked file has nothing in git to compare with, so its diff is expected to run from
  // /dev/null with every line added.
  auto added = git_diff_file(repo(), "new file.txt");
  ASSERT_TRUE(added);
  EXPECT_NE(added->find("--- /dev/null"), std::string::npos);
  EXPECT_NE(added->find("+fresh"), std::string::npos);
  auto unchanged = git_diff_file(repo(), "crlf.txt");
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, "") << "a tracked file without changes has no diff";

  // file_versions_task takes the path as a row shows it, here "old -> new" with the old name in
  // quotes. The committed text belongs to the old name, the working text and the returned path to
  // the new one.
  auto renamed = file_versions_task(repo(), "\"old name.txt\" -> renamed.txt");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->head, "same\n");
  EXPECT_EQ(renamed->working, "same\n");
  // The expected path is made canonical because the temporary directory may itself be reached
  // through a symbolic link.
  EXPECT_EQ(renamed->path, fs::canonical(root_).string() + "/renamed.txt");
  auto gone = file_versions_task(repo(), "gone.txt");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->head, "bye\n");
  // A missing side is nullopt, not an empty string, so a deleted file can be told from an emptied
  // one.
  EXPECT_EQ(gone->working, std::nullopt);
  auto binary = file_versions_task(repo(), "pic.bin");
  ASSERT_TRUE(binary);
  EXPECT_TRUE(binary->binary);
  EXPECT_EQ(binary->head, std::nullopt);
  auto crlf = file_versions_task(repo(), "crlf.txt");
  ASSERT_TRUE(crlf);
  // The file holds "x\r\ny\r\n" on disk, yet both versions come back with plain newlines, so line
  // endings alone don't show up as differences.
  EXPECT_EQ(crlf->head, "x\ny\n");
  EXPECT_EQ(crlf->working, "x\ny\n");
  auto untracked = file_versions_task(repo(), "\"new file.txt\"");
  ASSERT_TRUE(untracked);
  EXPECT_EQ(untracked->head, std::nullopt);
  EXPECT_EQ(untracked->working, "fresh\n");
}

// Names git would quote or escape in its plain output come back as they are
// on disk, with the counts of that exact row, and open as both versions.
TEST_F(GitRepo, NamesWithSpacesAndNonAsciiLettersKeepTheirCountsAndVersions) {
  // One file's way through the test: committed as `before` with `head`, then present as `after`
  // with `working`. Equal names mean an edit in place. `row` is the exact text status() must give,
  // including blanks at either end of a name. The renamed files keep six lines and gain one, which
  // leaves them similar enough for git to pair old and new name.
  struct Case {
    std::string before, after, row, head, working;
  } cases[] = {
      {"spaced name.txt", "spaced name.txt", "M spaced name.txt +2 -1", "a\nb\n", "a\nB\nc\n"},
      {"na\xC3\xAFve.txt", "na\xC3\xAFve.txt", "M na\xC3\xAFve.txt +2 -1", "a\nb\n", "a\nB\nc\n"},
      {"tab\there.txt", "tab\there.txt", "M tab\there.txt +2 -1", "a\nb\n", "a\nB\nc\n"},
      {" blanks around.txt ", " blanks around.txt ", "M  blanks around.txt  +2 -1", "a\nb\n", "a\nB\nc\n"},
      {"plain.txt", " plain.txt ", "R plain.txt ->  plain.txt  +1 -0", "a\nb\nc\nd\ne\nf\n",
       "a\nb\nc\nd\ne\nf\ng\n"},
      {"old one.txt", "new \xC3\xA9.txt", "R old one.txt -> new \xC3\xA9.txt +1 -0", "1\n2\n3\n4\n5\n6\n",
       "1\n2\n3\n4\n5\n6\n7\n"},
  };
  for (const auto& c : cases) put(root_ / c.before, c.head);
  git("add -A");
  git("commit -q -m first");
  for (const auto& c : cases) {
    // The move comes before the new content is written, since git mv needs the old file still in
    // place and its target free.
    if (c.before != c.after) {
      git("mv '" + c.before + "' '" + c.after + "'");
    }
    put(root_ / c.after, c.working);
  }
  // Staging everything leaves no difference between index and disk, so each row carries a single
  // status letter.
  git("add -A");
  auto got = status();
  for (const auto& c : cases) {
    EXPECT_NE(std::find(got.begin(), got.end(), c.row), got.end()) << c.row;
    // The rename is passed without quotes here, even where a name begins or ends with a blank;
    // those blanks must not be trimmed.
    auto path = c.before == c.after ? c.after : c.before + " -> " + c.after;
    auto versions = file_versions_task(repo(), path);
    ASSERT_TRUE(versions) << path;
    EXPECT_EQ(versions->head, c.head) << path;
    EXPECT_EQ(versions->working, c.working) << path;
    auto diff = git_diff_file(repo(), c.after);
    ASSERT_TRUE(diff) << path;
    // Picks the last line's only letter: "a\nB\nc\n" has 6 bytes, so substr(4, 1) is "c" and the
    // diff must contain "+c".
    EXPECT_NE(diff->find("+" + c.working.substr(c.working.size() - 2, 1)), std::string::npos) << path;
  }
}

TEST_F(GitRepo, NoCommitsNoRepositoryAndTheSizeBoundary) {
  put(root_ / "a.txt", "a\n");
  // Before the first commit there is no HEAD. Listing, versions and diff must still work, with
  // nullopt as the committed side.
  EXPECT_EQ(status(), (std::vector<std::string>{"?? a.txt +0 -0"}));
  auto versions = file_versions_task(repo(), "a.txt");
  ASSERT_TRUE(versions);
  EXPECT_EQ(versions->head, std::nullopt);
  auto diff = git_diff_file(repo(), "a.txt");
  ASSERT_TRUE(diff);
  EXPECT_NE(diff->find("+a"), std::string::npos);

  // A file of exactly kVersionLimit bytes is still accepted; one byte more gets the error.
  put(root_ / "big.txt", std::string(kVersionLimit, 'x'));
  EXPECT_TRUE(file_versions_task(repo(), "big.txt"));
  put(root_ / "big.txt", std::string(kVersionLimit + 1, 'x'));
  EXPECT_EQ(file_versions_task(repo(), "big.txt").error().message, "This file is too large to compare here (over 5 MB).");

  // This folder lies inside the test's repository, so git would normally walk up and find
  // root_/.git. The ceiling keeps it from looking in root_, which makes the folder count as
  // outside any repository. It is unset right after the call so that later git commands aren't
  // affected.
  fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  ::setenv("GIT_CEILING_DIRECTORIES", root_.string().c_str(), 1);
  auto refused = git_status(outside.string());
  ::unsetenv("GIT_CEILING_DIRECTORIES");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("not a git repository"), std::string::npos) << refused.error().message;
}

// A file shows as wholly new only where git said nothing against it; a
// repository git refuses answers git's own reason, not a diff.
TEST_F(GitRepo, AFileIsShownAsNewOnlyWhereGitHasNothingAgainstIt) {
  // Staged but never committed: the file is known to git, yet there is no HEAD to compare with,
  // and its line must still show as added.
  put(root_ / "staged.txt", "s\n");
  git("add staged.txt");
  auto before_commit = git_diff_file(repo(), "staged.txt");
  ASSERT_TRUE(before_commit) << before_commit.error().message;
  EXPECT_NE(before_commit->find("+s"), std::string::npos);
  git("commit -q -m first");
  put(root_ / "new.txt", "fresh\n");
  auto untracked = git_diff_file(repo(), "new.txt");
  ASSERT_TRUE(untracked);
  EXPECT_NE(untracked->find("--- /dev/null"), std::string::npos);
  EXPECT_EQ(*git_diff_file(repo(), "staged.txt"), "");

  fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  // The file exists and is readable, so it could be shown as wholly new; the error proves that
  // git's refusal wins over that.
  put(outside / "x.txt", "x\n");
  ::setenv("GIT_CEILING_DIRECTORIES", root_.string().c_str(), 1);
  auto nowhere = git_diff_file(outside.string(), "x.txt");
  ::unsetenv("GIT_CEILING_DIRECTORIES");
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.error().message.find("not a git repository"), std::string::npos) << nowhere.error().message;
}

TEST_F(GitRepo, ARepositoryOfAnotherOwnerAnswersGitsRefusal) {
  TROVIK_SKIP_UNLESS_OTHER_USER();
  put(root_ / "a.txt", "a\n");
  git("add a.txt");
  git("commit -q -m first");
  put(root_ / "new.txt", "fresh\n");
  // The commit is made before the owner changes, because git refuses the repository afterwards.
  ASSERT_EQ(std::system(("chown -R " + std::to_string(testing::kOtherUid) + " '" + repo() + "'").c_str()), 0);
  // An untracked and a tracked file, since an untracked one could otherwise be shown as new
  // without git's agreement.
  for (const char* file : {"new.txt", "a.txt"}) {
    auto refused = git_diff_file(repo(), file);
    ASSERT_FALSE(refused) << file << ": " << *refused;
    EXPECT_NE(refused.error().message.find("dubious ownership"), std::string::npos) << refused.error().message;
  }
}

TEST_F(GitRepo, NothingTheRepositoryNamesIsRun) {
  fs::path marker = root_ / "ran";
  fs::path script = root_ / "tool.sh";
  // Each run adds a line with the script's name and arguments to the marker, then passes its input
  // through, so it also works as a filter and wouldn't give itself away by breaking git.
  put(script, "#!/bin/sh\necho \"$0 $*\" >> '" + marker.string() + "'\ncat\n");
  fs::permissions(script, fs::perms::owner_all);
  const std::string s = script.string();
  // Ties every .txt file to the filter and the diff driver called "evil". They have no programs
  // until the config lines below, so the commit in between runs none.
  put(root_ / ".gitattributes", "*.txt filter=evil diff=evil\n");
  put(root_ / "a.txt", "one\n");
  git("add -A");
  git("commit -q -m first");
  git("config core.fsmonitor '" + s + "'");
  git("config filter.evil.clean '" + s + "'");
  git("config filter.evil.smudge '" + s + "'");
  git("config filter.evil.process '" + s + "'");
  git("config filter.evil.required true");
  git("config diff.evil.command '" + s + "'");
  git("config diff.evil.textconv '" + s + "'");
  git("config diff.external '" + s + "'");
  // post-index-change fires when git writes the index, which a plain status may do while
  // refreshing it.
  for (auto* hook : {"post-index-change", "pre-commit"}) {
    fs::copy_file(script, root_ / ".git/hooks" / hook);
    fs::permissions(root_ / ".git/hooks" / hook, fs::perms::owner_all);
  }
  // Clears anything noted during the setup, so that a marker found at the end can only come from
  // the three calls below.
  fs::remove(marker);
  put(root_ / "a.txt", "one\ntwo\n");
  // A touched file makes status want to refresh the index.
  auto old = fs::last_write_time(root_ / ".gitattributes");
  fs::last_write_time(root_ / ".gitattributes", old + std::chrono::seconds(5));

  // The list must not be empty and the next two calls must succeed; otherwise a library that
  // simply failed early would pass as having run nothing.
  auto got = status();
  EXPECT_FALSE(got.empty());
  ASSERT_TRUE(git_diff_file(repo(), "a.txt"));
  ASSERT_TRUE(file_versions_task(repo(), "a.txt"));
  EXPECT_FALSE(fs::exists(marker)) << "a program of the repository ran";
}

// The Changes list, a file's diff and its compare in repositories where only
// looking could run a program: none runs (a partial clone's status then
// fails, since the blob it needs stays at the remote).
TEST_F(GitRepo, LookingRunsNothingInPartialClonesSubmodulesOrDiffDrivers) {
  auto repos = testing::make_looking_repos(root_ / "fixtures");
  struct Case {
    fs::path repo;
    const char* file;
  };
  for (const auto& c : {Case{repos.partial_clone, "a.txt"}, Case{repos.partial_clone, "b.txt"},
                        Case{repos.superproject, "sm"}, Case{repos.drivers, "a.txt"}, Case{repos.drivers, "b.txt"}}) {
    // Gives the submodule's file a new time in every round, so that a status in an earlier round
    // can't have spared git from reading it again.
    repos.touch_submodule();
    (void)git_status(c.repo.string());
    (void)git_diff_file(c.repo.string(), c.file);
    (void)file_versions_task(c.repo.string(), c.file);
    EXPECT_EQ(repos.marks(), "") << c.repo << " " << c.file;
  }
  // Shows that the drivers repository is really read: a.txt and b.txt are its two changed files.
  auto listed = git_status(repos.drivers.string());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
  // Has to come last, because it fills the marker file that the loop expects to be empty. It
  // proves the fixtures can run their programs, so the empty marks above mean something.
  testing::expect_programs_run_by_plain_git(repos);
}

}  // namespace
}  // namespace trovik::git

#include "store/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>
#include <cstring>

namespace fs = std::filesystem;
using namespace trovik;

// Failures a disk reports only when the data is flushed or the file closed,
// injected at the C library's seam; zero passes the call through.
namespace {
std::atomic<int> fsync_error{0}, close_error{0};
}  // namespace

extern "C" int fsync(int fd) {
  if (int err = fsync_error.load()) {
    errno = err;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int close(int fd) {
  int closed = static_cast<int>(::syscall(SYS_close, fd));
  if (int err = close_error.load()) {
    errno = err;
    return -1;
  }
  return closed;
}

namespace {

class PrivateStores : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/trovik-store-XXXXXX";
    root = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::umask(022);
  }
  void TearDown() override { fs::remove_all(root); }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
  }
  fs::path root;
};

TEST_F(PrivateStores, AppFoldersAndStoresAreTheUsersAlone) {
  store::make_app_folders();
  for (const char* dir : {"config/trovik", "data/trovik", "cache/trovik"}) EXPECT_EQ(mode(root / dir), 0700u) << dir;

  ASSERT_TRUE(store::write_file_atomic(store::config_dir() / "runs" / "main.json", "{}"));
  EXPECT_EQ(mode(root / "config/trovik/runs"), 0700u);
  EXPECT_EQ(mode(root / "config/trovik/runs/main.json"), 0600u);

  // Wider modes found on disk are narrowed at the next write.
  fs::permissions(root / "config/trovik", fs::perms(0755));
  fs::permissions(root / "config/trovik/runs", fs::perms(0777));
  fs::permissions(root / "config/trovik/runs/main.json", fs::perms(0644));
  ASSERT_TRUE(store::write_file_atomic(store::config_dir() / "runs" / "main.json", "{\"a\":1}"));
  EXPECT_EQ(mode(root / "config/trovik"), 0700u);
  EXPECT_EQ(mode(root / "config/trovik/runs"), 0700u);
  EXPECT_EQ(mode(root / "config/trovik/runs/main.json"), 0600u);
  EXPECT_EQ(store::read_file(root / "config/trovik/runs/main.json").value(), "{\"a\":1}");
}

TEST_F(PrivateStores, AFolderThatIsALinkIsRefused) {
  fs::create_directories(root / "elsewhere");
  fs::create_directories(root / "config");
  fs::create_directory_symlink(root / "elsewhere", root / "config/trovik");
  EXPECT_FALSE(store::write_file_atomic(store::config_dir() / "guard.json", "{}"));
  EXPECT_FALSE(fs::exists(root / "elsewhere/guard.json"));
}

TEST_F(PrivateStores, AWriteTheDiskRefusesAtFlushOrCloseIsNotSaved) {
  const fs::path file = store::config_dir() / "runs" / "main.json";
  ASSERT_TRUE(store::write_file_atomic(file, "old"));
  struct Case {
    std::atomic<int>& failing;
    int err;
  } cases[] = {{fsync_error, ENOSPC}, {close_error, EIO}};
  for (const auto& c : cases) {
    c.failing = c.err;
    auto written = store::write_file_atomic(file, "new");
    c.failing = 0;
    ASSERT_FALSE(written) << "saved although the disk said " << std::strerror(c.err);
    EXPECT_EQ(written.error().message, std::string(std::strerror(c.err)) + " (os error " + std::to_string(c.err) + ")");
    EXPECT_EQ(store::read_file(file).value(), "old");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"main.json"}) << "no temporary file is left behind";
  }
}

// The refusal names the link, so a user whose linked folder still lists its
// files learns why only saves fail.
TEST_F(PrivateStores, TheRefusalSaysWhichFolderIsALink) {
  struct Case {
    const char* linked;  // below config/
    const char* file;    // below config/trovik/
  } cases[] = {{"trovik", "guard.json"}, {"trovik/skills", "skills/notes/SKILL.md"}};
  for (const auto& c : cases) {
    fs::remove_all(root / "config");
    fs::create_directories(root / "elsewhere");
    fs::create_directories((root / "config" / c.linked).parent_path());
    fs::create_directory_symlink(root / "elsewhere", root / "config" / c.linked);
    auto written = store::write_file_atomic(store::config_dir() / c.file, "x");
    ASSERT_FALSE(written) << c.linked << ": written";
    EXPECT_EQ(written.error().message.find((root / "config" / c.linked).string() + " is a symbolic link"), 0u)
        << written.error().message;
    EXPECT_TRUE(fs::is_empty(root / "elsewhere")) << c.linked;
  }
}

// A missing store and one that is there but cannot be read are told apart,
// so that nobody writes defaults over the second.
TEST_F(PrivateStores, ReadingTellsAMissingFileFromAnUnreadableOne) {
  const fs::path file = root / "store.json";
  auto missing = store::read_file(file);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  fs::create_directory(file);
  auto folder = store::read_file(file);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "Is a directory (os error 21)");

  fs::remove(file);
  ASSERT_TRUE(store::write_file_atomic(file, std::string("a\0b", 3)));
  EXPECT_EQ(store::read_file(file).value(), std::string("a\0b", 3));
}

// What may stand at a store's name, read as the store reads it: a link only
// to a regular file, nothing that would wait (a FIFO) or never end (a
// device), nothing larger than the cap, and a dangling link as no file.
TEST_F(PrivateStores, AStoreIsReadAsAFileAndBounded) {
  const fs::path dir = root / "config/trovik";
  fs::create_directories(dir);
  fs::create_directories(root / "outside/folder");
  std::FILE* f = std::fopen((root / "outside/settings.json").c_str(), "w");
  std::fputs("{\"kept\":1}", f);
  std::fclose(f);
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  ASSERT_TRUE(store::write_file_atomic(dir / "huge.json", ""));
  ASSERT_EQ(::truncate((dir / "huge.json").c_str(), 1ll << 30), 0);  // sparse: no disk is used
  fs::create_symlink(root / "outside/settings.json", dir / "to-file.json");
  fs::create_symlink(root / "outside/folder", dir / "to-folder.json");
  fs::create_symlink("/dev/zero", dir / "to-zero.json");
  fs::create_symlink(root / "outside/nothing", dir / "dangling.json");
  struct Case {
    const char* name;
    std::optional<std::string> text;  // nothing: unreadable
    std::string error;
  } cases[] = {
      {"to-file.json", std::string("{\"kept\":1}"), ""},
      {"to-folder.json", std::nullopt, "Is a directory (os error 21)"},
      {"fifo.json", std::nullopt, "a FIFO, not a file"},
      {"to-zero.json", std::nullopt, "a device, not a file"},
      {"huge.json", std::nullopt, "too large (1073741824 bytes; a file of this store holds at most 4194304)"},
      {"dangling.json", std::string("(missing)"), ""},
  };
  for (const auto& c : cases) {
    auto read = store::read_file(dir / c.name);
    if (!c.text) {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().message, c.error) << c.name;
    } else {
      ASSERT_TRUE(read) << c.name << ": " << read.error().message;
      EXPECT_EQ(read->value_or("(missing)"), *c.text) << c.name;
    }
  }
  // A cap of the caller's own: a file just at it is read, one byte more is not.
  ASSERT_TRUE(store::write_file_atomic(dir / "small.json", "12345"));
  EXPECT_TRUE(store::read_file(dir / "small.json", 5));
  EXPECT_FALSE(store::read_file(dir / "small.json", 4));
}

// A save over a link writes the app's own file in the link's place and
// leaves the file outside the folder as it was.
TEST_F(PrivateStores, ASaveReplacesALinkAndLeavesItsTarget) {
  const fs::path dir = root / "config/trovik";
  fs::create_directories(dir);
  fs::create_directories(root / "outside");
  ASSERT_TRUE(store::write_file_atomic(root / "outside/settings.json", "theirs"));
  fs::create_symlink(root / "outside/settings.json", dir / "config.json");
  ASSERT_TRUE(store::write_file_atomic(dir / "config.json", "ours"));
  EXPECT_FALSE(fs::is_symlink(dir / "config.json"));
  EXPECT_EQ(store::read_file(dir / "config.json").value(), "ours");
  EXPECT_EQ(store::read_file(root / "outside/settings.json").value(), "theirs");
  EXPECT_EQ(mode(dir / "config.json"), 0600u);
}

// A file kept aside replaces an earlier kept copy, but a folder in the way
// is never removed to make room: the keeping fails and says why.
TEST_F(PrivateStores, KeepingAsideRemovesNothingInTheWay) {
  const fs::path file = root / "store.json";
  ASSERT_TRUE(store::write_file_atomic(file, "first"));
  ASSERT_TRUE(store::keep_aside(file));
  ASSERT_TRUE(store::write_file_atomic(file, "second"));
  ASSERT_TRUE(store::keep_aside(file));
  EXPECT_EQ(store::read_file(root / "store.json.invalid").value(), "second");
  EXPECT_FALSE(fs::exists(file));

  ASSERT_TRUE(store::write_file_atomic(file, "third"));
  fs::remove(root / "store.json.invalid");
  fs::create_directories(root / "store.json.invalid/theirs");
  auto kept = store::keep_aside(file);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().message.rfind("could not keep store.json aside as store.json.invalid: ", 0), 0u)
      << kept.error().message;
  EXPECT_EQ(store::read_file(file).value(), "third");
  EXPECT_TRUE(fs::is_directory(root / "store.json.invalid/theirs"));
}

}  // namespace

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

}  // namespace

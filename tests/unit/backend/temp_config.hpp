/*
 * Gives each gtest case a fresh directory under /tmp and points XDG_CONFIG_HOME and HOME into it,
 * so code that finds its config path through the environment works there. Tests seed the config
 * file with put, then compare its text, permission bits or inode. TearDown deletes the tree but
 * leaves both variables set.
 */
#pragma once
// Each test gets its own <config> folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace trovik::testing {

class TempConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/trovik-backend-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path dir() const { return root_ / "config" / "trovik"; }
  std::filesystem::path file() const { return dir() / "config.json"; }

  void put(const std::string& text, mode_t mode = 0600) const {
    std::filesystem::create_directories(dir());
    // The temporary stream closes at the end of this statement, so the text is written out before
    // chmod sets the exact mode, which the umask does not narrow.
    std::ofstream(file(), std::ios::binary) << text;
    ::chmod(file().c_str(), mode);
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string text() const { return read(file()); }
  static mode_t mode(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  // Rewriting in place keeps the inode, while renaming a new file over the old one changes it, so
  // comparing before and after tells the two apart.
  static ino_t inode(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  }

  std::filesystem::path root_;
};

}  // namespace trovik::testing

/*
 * Builds a private directory tree for a test and points the environment at it, so that code
 * resolving its folders through these variables lands inside. SetUp creates the folders before
 * exporting their paths, and TearDown removes the tree. A derived fixture that overrides SetUp has
 * to call this one first, since the path helpers all build on root_.
 */
#pragma once
// Each test gets its own HOME, XDG_CONFIG_HOME and TMPDIR.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace trovik::testing {

class TempEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/trovik-agent-test-XXXXXX";
    // mkdtemp fills in the X's in place, so the template is a writable array.
    root_ = ::mkdtemp(tmpl);
    for (auto sub : {"home", "config", "tmp"}) std::filesystem::create_directories(root_ / sub);
    setenv("HOME", home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("TMPDIR", tmp().c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    // Owner rights on the root come back first so that remove_all can enter it; ec keeps both
    // calls from throwing.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path tmp() const { return root_ / "tmp"; }
  std::filesystem::path config() const { return root_ / "config"; }
  static void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path root_;
};

}  // namespace trovik::testing

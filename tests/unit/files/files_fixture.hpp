#pragma once
// A fresh folder, read-back helpers and the outcome of a call that may fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "dispatch/command.hpp"
#include "session.hpp"

namespace trovik::files_test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void put(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// The value, or "error: " and the text the page would show.
inline std::string outcome(const std::function<std::string()>& f) {
  try {
    return f();
  } catch (const CommandError& e) {
    return std::string("error: ") + e.what();
  }
}

// Names in a folder, sorted, so a stray temporary file shows.
inline std::string listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override { root_ = trovik::testing::temp_dir(); }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

}  // namespace trovik::files_test

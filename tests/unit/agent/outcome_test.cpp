#include "agent/tool_base/outcome.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <regex>

#include "temp_env.hpp"

namespace fs = std::filesystem;
using namespace trovik::agent;

class Spill : public trovik::testing::TempEnv {
 protected:
  fs::path dir() const { return tmp() / "trovik-agent-spill"; }
  static std::string note_path(const std::string& out) {
    auto at = out.find("saved to ");
    auto end = out.find(" - read_file");
    return out.substr(at + 9, end - at - 9);
  }
};

TEST_F(Spill, BuildersAndTruncateWithTotal) {
  auto ok = outcome_result("done");
  EXPECT_EQ(ok.text, "done");
  EXPECT_EQ(ok.value, nlohmann::json({{"result", "done"}}));
  auto err = outcome_error("no url provided");
  EXPECT_EQ(err.text, "error: no url provided");
  EXPECT_TRUE(err.is_error());
  EXPECT_EQ(truncate_with_total("abcdefghij", 4), "abcd\n\u2026[truncated, 10 chars total]");
  EXPECT_EQ(truncate_with_total("abcd", 4), "abcd");
}

TEST_F(Spill, LongOutputIsCutWithNoteAndFileHoldsAll) {
  std::string text;
  for (int i = 0; i < 7000; ++i) text += (i % 2 ? "\u00e9" : "x");
  auto out = spill_long_output("web fetch!", text, 6000);
  std::string head = text.substr(0, 9000);  // 6000 characters: 3000 one-byte, 3000 two-byte
  ASSERT_EQ(out.rfind(head + "\n\u2026\n[Full output: 7000 chars, saved to ", 0), 0u) << out.substr(9000);
  std::string path = note_path(out);
  EXPECT_EQ(out, head + "\n\u2026\n[Full output: 7000 chars, saved to " + path +
                     " - read_file it with offset/limit to page through it, or search_in_files to find something in "
                     "it.]");
  EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex("webfetch-[0-9a-f]{32}\\.txt")));
  EXPECT_EQ(fs::path(path).parent_path(), dir());
  EXPECT_EQ(read(path), text);
  struct stat st {};
  ::lstat(dir().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string exact(6000, 'y');
  EXPECT_EQ(spill_long_output("x", exact, 6000), exact);
  std::string twobyte;
  for (int i = 0; i < 6000; ++i) twobyte += "\u00e9";
  EXPECT_EQ(spill_long_output("x", twobyte, 6000), twobyte);
}

TEST_F(Spill, MiddleFormKeepsQuarterHeadAndTail) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += static_cast<char>('a' + i % 26);
  auto out = spill_long_output_middle("cmd", text, 3000);
  std::string elided = text.substr(0, 750) + "\n\u2026[2000 chars omitted from the middle]\u2026\n" + text.substr(2750);
  ASSERT_EQ(out.rfind(elided + "\n[Full output: 5000 chars, saved to ", 0), 0u);
  EXPECT_EQ(read(note_path(out)), text);
}

TEST_F(Spill, NameFormsTable) {
  struct Case {
    std::string name, pattern;
  } cases[] = {{"web fetch!", "webfetch-[0-9a-f]{32}\\.txt"},
               {std::string(30, 'a'), std::string(24, 'a') + "-[0-9a-f]{32}\\.txt"},
               {"\u00e9!", "-[0-9a-f]{32}\\.txt"},
               {"a_b9", "a_b9-[0-9a-f]{32}\\.txt"}};
  for (const auto& c : cases) {
    auto path = write_spill_file(c.name, "t");
    ASSERT_TRUE(path);
    EXPECT_TRUE(std::regex_match(fs::path(*path).filename().string(), std::regex(c.pattern))) << *path;
  }
}

TEST_F(Spill, PlantedLinkIsNotFollowedAndBlockedFolderFallsBack) {
  fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, dir());
  auto path = write_spill_file("x", "secret");
  ASSERT_TRUE(path);
  EXPECT_EQ(fs::path(*path).parent_path(), tmp() / ("trovik-agent-spill-" + std::to_string(::getuid())));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

class SpillBlocked : public trovik::testing::TempEnv {};

TEST_F(SpillBlocked, NoFolderGivesTruncateForm) {
  write(tmp() / "trovik-agent-spill", "plain file");
  write(tmp() / ("trovik-agent-spill-" + std::to_string(::getuid())), "plain file");
  std::string text(20, 'z');
  EXPECT_EQ(spill_long_output("x", text, 5), truncate_with_total(text, 5));
  EXPECT_EQ(spill_long_output_middle("x", text, 8), "zz\n\u2026[12 chars omitted from the middle]\u2026\nzzzzzz");
}

class SpillClean : public trovik::testing::TempEnv {};

TEST_F(SpillClean, OnlyOurOwnOldRegularFilesGo) {
  fs::path d = tmp() / "trovik-agent-spill";
  fs::create_directories(d);
  fs::permissions(d, fs::perms::owner_all);
  auto age = [](const fs::path& p, long hours) {
    struct timeval tv[2];
    long t = ::time(nullptr) - hours * 3600;
    tv[0] = tv[1] = {t, 0};
    ::lutimes(p.c_str(), tv);
  };
  write(d / "old.txt", "x");
  write(d / "young.txt", "x");
  write(root_ / "outside.txt", "keep");
  fs::create_symlink(root_ / "outside.txt", d / "link.txt");
  fs::create_directory(d / "sub");
  age(d / "old.txt", 25);
  age(d / "young.txt", 23);
  age(d / "link.txt", 48);
  age(d / "sub", 48);
  clean_spill_dir();
  EXPECT_FALSE(fs::exists(d / "old.txt"));
  EXPECT_TRUE(fs::exists(d / "young.txt"));
  EXPECT_TRUE(fs::is_symlink(d / "link.txt"));
  EXPECT_TRUE(fs::exists(d / "sub"));
  EXPECT_TRUE(fs::exists(root_ / "outside.txt"));
}

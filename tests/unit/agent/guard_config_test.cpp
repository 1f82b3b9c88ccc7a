#include "agent/guard/guard_config.hpp"

#include <sys/resource.h>

#include <csignal>

#include "agent_env.hpp"
#include "dispatch/command.hpp"

using namespace trovik::agent;

class GuardStore : public trovik::testing::StoresEnv {
 protected:
  std::filesystem::path file() const { return config() / "trovik" / "guard.json"; }
};

TEST_F(GuardStore, MissingFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(guard_config_json(load_guard_config()).dump(),
            R"({"mode":"standard","deny":[],"allow":[],"pre_tool":[],"post_tool":[],"unrestricted":false})");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(GuardStore, FileContentTable) {
  struct Case {
    const char* text;
    const char* mode;
    std::size_t deny;
  } cases[] = {
      {R"({"mode":"approve"})", "approve", 0},
      {R"({"mode":"read_only","deny":["rm"],"other":1})", "read_only", 1},
      {R"({"mode":"approve","deny":["rm"],"pre_tool":[{"tool":"*"}]})", "standard", 0},
      {R"({"mode":"approve","deny":[1]})", "standard", 0},
      {R"({"mode":"approve","pre_tool":[{"command":"x","timeout_seconds":-1}]})", "standard", 0},
      {R"({"mode":"approve","pre_tool":[{"command":"x","timeout_seconds":1.5}]})", "standard", 0},
      {R"({"mode":"approve","deny":["a"],"pre_tool":[{"command":"x"}],"post_tool":[]})", "approve", 1},
      {R"({"mode":"approve","unrestricted":null})", "standard", 0},
      {R"({"mode":"approve","pre_tool":[{"command":"x","tool":null}]})", "standard", 0},
      {R"({"mode":"approve","pre_tool":{"command":"x"}})", "standard", 0},
      {R"({"mode":"approve","post_tool":[{"command":"x","timeout_seconds":1}],"post_tool":[]})", "standard", 0},
      {R"({"mode":"approve","mode":"read_only"})", "standard", 0},
      {R"({"mode":"approve"} trailing)", "standard", 0},
      {R"(not json)", "standard", 0},
  };
  for (const auto& c : cases) {
    auto cfg = parse_guard_config(c.text).value_or(GuardConfig{});
    EXPECT_EQ(cfg.mode, c.mode) << c.text;
    EXPECT_EQ(cfg.deny.size(), c.deny) << c.text;
  }
}

TEST_F(GuardStore, SaveNormalisesWritesInOrderAndReplacesCache) {
  write(file(), R"({"mode":"read_only"})");
  EXPECT_EQ(load_guard_config().mode, "read_only");
  write(file(), R"({"mode":"approve"})");
  EXPECT_EQ(load_guard_config().mode, "read_only");  // hand edits wait for a restart

  GuardConfig cfg;
  cfg.mode = "Approve";
  cfg.deny = {"  ", "rm -rf", "", " spaced "};
  cfg.pre_tool = {{"*", "   ", 0}, {"*", "./check.sh", 0}};
  cfg.post_tool = {{"write_file", "echo hi", 600}};
  auto saved = save_guard_config(cfg);
  EXPECT_EQ(saved.mode, "standard");
  EXPECT_EQ(saved.deny, (std::vector<std::string>{"rm -rf", " spaced "}));
  ASSERT_EQ(saved.pre_tool.size(), 1u);
  EXPECT_EQ(read(file()),
            "{\n  \"mode\": \"standard\",\n  \"deny\": [\n    \"rm -rf\",\n    \" spaced \"\n  ],\n  \"allow\": [],\n"
            "  \"pre_tool\": [\n    {\n      \"tool\": \"*\",\n      \"command\": \"./check.sh\",\n"
            "      \"timeout_seconds\": 0\n    }\n  ],\n  \"post_tool\": [\n    {\n      \"tool\": \"write_file\",\n"
            "      \"command\": \"echo hi\",\n      \"timeout_seconds\": 600\n    }\n  ],\n  \"unrestricted\": false\n}");
  EXPECT_EQ(load_guard_config().post_tool.at(0).timeout_seconds, 600u);
  reset_guard_cache();
  EXPECT_EQ(load_guard_config().deny.size(), 2u);
}

TEST_F(GuardStore, UnwritableFolderKeepsCache) {
  std::filesystem::create_directories(config() / "trovik");
  std::filesystem::permissions(config() / "trovik", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (::access((config() / "trovik").c_str(), W_OK) == 0) GTEST_SKIP() << "running as root";
  GuardConfig cfg;
  cfg.mode = "approve";
  try {
    save_guard_config(cfg);
    FAIL();
  } catch (const trovik::CommandError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to save the guard settings: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(load_guard_config().mode, "standard");
}

// A file size limit of 0 refuses the write for root too: the error is the
// system's reason, not the store's path.
TEST_F(GuardStore, AFailedWriteGivesTheSystemsReason) {
  std::filesystem::create_directories(config() / "trovik");
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit none = before;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  std::string error;
  try {
    save_guard_config(GuardConfig{});
  } catch (const trovik::CommandError& e) {
    error = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(error, "Failed to save the guard settings: File too large (os error 27)");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

#include "agent/guard/hooks.hpp"

#include <signal.h>

#include <chrono>
#include <thread>

#include "agent/guard/guard_config.hpp"
#include "temp_env.hpp"

using namespace trovik::agent;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

TEST(Hooks, ToolPatternTable) {
  struct Case {
    const char* pattern;
    const char* tool;
    bool want;
  } cases[] = {{"run_command | write_file", "run_command", true}, {"run_command | write_file", "write_file", true},
               {"Run_Command", "run_command", false}, {"", "run_command", false}, {"*", "srv_x", true},
               {" | ", "x", false}};
  for (const auto& c : cases) EXPECT_EQ(hook_matches_tool(c.pattern, c.tool), c.want) << c.pattern;
}

TEST(Hooks, TimeLimits) {
  EXPECT_EQ(hook_time_limit(0).count(), 15);
  EXPECT_EQ(hook_time_limit(7).count(), 7);
  EXPECT_EQ(hook_time_limit(600).count(), 120);
}

class HookRun : public trovik::testing::TempEnv {};

TEST_F(HookRun, HookSeesToolArgsAndInput) {
  HookCfg hook{"*", "printf '%s|%s|' \"$NOLARI_TOOL\" \"$NOLARI_ARGS\"; cat", 5};
  auto out = run_hook(hook, "write_file", json{{"path", "a"}}, "main");
  EXPECT_EQ(out.kind, HookOutcome::Pass);
  EXPECT_EQ(out.text, R"(write_file|{"path":"a"}|{"args":{"path":"a"},"source":"main","tool":"write_file"})");
}

TEST_F(HookRun, LargeArgumentsStillStartTheHook) {
  json args = {{"content", std::string(200 * 1024, 'x')}};
  HookCfg hook{"*", "printf '%s ' \"$NOLARI_ARGS\"; wc -c", 10};
  auto out = run_hook(hook, "write_file", args, "main");
  ASSERT_EQ(out.kind, HookOutcome::Pass) << out.text;
  std::string input = json{{"args", args}, {"source", "main"}, {"tool", "write_file"}}.dump();
  EXPECT_EQ(out.text, R"({"truncated":true} )" + std::to_string(input.size()));
  EXPECT_EQ(hook_args_variable(json{{"a", 1}}), R"({"a":1})");
}

TEST_F(HookRun, EndingsTable) {
  struct Case {
    const char* command;
    HookOutcome::Kind kind;
    const char* text;
  } cases[] = {
      {"echo out; echo err >&2; exit 0", HookOutcome::Pass, "err\nout"},
      {"  echo '  padded  '", HookOutcome::Pass, "padded"},
      {"echo x; exit 3", HookOutcome::Error, "hook exited 3: x"},
      {"kill -TERM $$", HookOutcome::Error, "hook was ended"},
      {"exit 2", HookOutcome::Block, ""},
  };
  for (const auto& c : cases) {
    auto out = run_hook({"*", c.command, 5}, "notify", json::object(), "main");
    EXPECT_EQ(out.kind, c.kind) << c.command;
    EXPECT_EQ(out.text, c.text) << c.command;
  }
}

TEST_F(HookRun, HangingHookIsKilledWithItsGroupAtItsLimit) {
  auto pidfile = tmp() / "grandchild.pid";
  std::string command = "sleep 60 & echo $! > '" + pidfile.string() + "'; wait";
  auto start = Clock::now();
  auto out = hook_task(command, "", "notify", "{}", std::chrono::milliseconds(1000));
  auto took = Clock::now() - start;
  EXPECT_EQ(out.kind, HookOutcome::Error);
  EXPECT_EQ(out.text, "hook timed out after 1s");
  EXPECT_LT(took, std::chrono::seconds(3));
  pid_t grandchild = std::stoi(read(pidfile));
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    // A killed process that nobody has reaped yet is a zombie: gone too.
    std::string stat = read("/proc/" + std::to_string(grandchild) + "/stat");
    auto paren = stat.rfind(')');
    gone = stat.empty() || (paren != std::string::npos && stat.substr(paren + 2, 1) == "Z");
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "the hook's child outlived it";
}

TEST_F(HookRun, HookThatNeverReadsLargeInputIsStillTimedOut) {
  auto out = hook_task("sleep 30", std::string(1 << 20, 'x'), "notify", "{}", std::chrono::milliseconds(500));
  EXPECT_EQ(out.text, "hook timed out after 0s");
}

TEST_F(HookRun, PostToolHooksJoinEveryNonEmptyText) {
  reset_guard_cache();
  GuardConfig cfg;
  cfg.post_tool = {{"*", "echo a", 0}, {"*", "true", 0}, {"write_file", "echo b; exit 3", 0}, {"other", "echo c", 0}};
  save_guard_config(cfg);
  EXPECT_EQ(run_post_tool_hooks("write_file", json::object(), "main"), "a\nhook exited 3: b");
  cfg.post_tool = {{"*", "true", 0}};
  save_guard_config(cfg);
  EXPECT_EQ(run_post_tool_hooks("write_file", json::object(), "main"), std::nullopt);
  reset_guard_cache();
}

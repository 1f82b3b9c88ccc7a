/*
 * Checks how the agent judges its own tool calls: whether a call failed, what hint to give,
 * whether a step made progress and whether the run is going in circles. The judge keeps its memory
 * between calls, so most fixture tests are sequences in which each call depends on those before
 * it. Counts, errors and facts end up in a ledger, while warnings are written into the tool's own
 * result, where the model will read them. The last part covers what is learned from commands and
 * stored as lasting memories.
 */
#include "agent/drive/outcome_eval.hpp"

#include <gtest/gtest.h>

#include "agent/drive/learn_command.hpp"
#include "agent/memory.hpp"
#include "agent_env.hpp"
#include "capture/encode.hpp"
#include "capture/image.hpp"

using namespace trovik::agent;
using nlohmann::json;

// An explicit `ok` outranks the exit code, and a command that was merely started has not failed
// yet. An exit code that is no whole number, such as 2.5, is passed over, and the "[exit code 1]"
// marker in the output decides instead.
TEST(OutcomeEval, RunCommandSuccessIsReadFromItsValue) {
  struct Case {
    json value;
    bool failed;
  };
  const Case cases[] = {
      {{{"exit_code", 2}}, true},
      {{{"ok", true}, {"exit_code", 2}}, false},
      {{{"ok", false}}, true},
      {{{"started", true}, {"exit_code", 1}}, false},
      {{{"exit_code", 2.5}, {"output", "x\n[exit code 1]"}}, true},
      {{{"output", "built\n[exit code 0]"}}, false},
      {{{"output", "boom\n[exit code 1]"}}, true},
      {{{"output", "no marker here"}}, false},
      {json::object(), false},
      {{{"error", "spawn failed"}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(call_failed("run_command", c.value), c.failed) << c.value.dump();
  // For other tools an `exit_code` is just data and does not mean failure.
  EXPECT_FALSE(call_failed("read_file", {{"exit_code", 2}}));
}

// Order decides here: the browser timeout has to be tried before the general timeout, and the '&&'
// rule before the general syntax rule, since both texts fit both. When no error text matches, the
// tool's name picks the hint, and some tools such as recall have none.
TEST(OutcomeEval, FailureHintsTakeTheFirstMatchingRuleThenTheTool) {
  struct Case {
    const char* error;
    const char* tool;
    const char* hint_start;  // nullptr: no hint
  };
  const Case cases[] = {
      {"open: permission denied", "read_file", "Permission problem"},
      {"browser task timed out after 300 s", "delegate_to_browser", "The browser task ran out of time"},
      {"command timed out", "run_command", "It ran past the timeout"},
      {"unexpected token '&&' in expression", "run_command", "This is Windows PowerShell 5.1: '&&'"},
      {"unexpected token ')'", "run_command", "PowerShell syntax error"},
      {"cwd \"/nope\" doesn't exist", "run_command", "Pass an existing ABSOLUTE folder"},
      {"unknown tool: frobnicate", "frobnicate", "Use only the tools you were given."},
      {"element moved", "click", "Take a fresh capture_screen"},
      {"exit status 3", "run_command", "The command failed."},
      {"something odd", "recall", nullptr},
  };
  for (const auto& c : cases) {
    auto hint = failure_hint(c.error, c.tool);
    if (!c.hint_start) {
      EXPECT_FALSE(hint) << c.error;
      continue;
    }
    ASSERT_TRUE(hint) << c.error;
    EXPECT_EQ(hint->rfind(c.hint_start, 0), 0u) << c.error << " -> " << *hint;
  }
}

class Judge : public trovik::testing::TempEnv {
 protected:
  // Passes one finished call through the judge in the order a run needs: the repeat is counted
  // first, because the verdict uses that count. The value is taken by copy since the judge adds
  // its warnings to it; the marked copy stays in `last_` for the test to look at.
  StepVerdict call(const std::string& name, const json& args, json value) {
    StepVerdict step;
    JudgedCall c{name, name + " label", args, judge_.count_repeat(name, args), false};
    judge_.judge(c, value, ledger_, step, std::nullopt);
    last_ = value;
    return step;
  }
  OutcomeJudge judge_;
  RunLedger ledger_;
  json last_;
};

// Reading the same file twice brings news once; after an edit the file counts as new because its
// content differs. The edit is the one call here that changes something, hence a single effect.
TEST_F(Judge, NewObservationsAndActionsAreProgressRepeatsAreNot) {
  json file = {{"content", "v1"}};
  EXPECT_TRUE(call("read_file", {{"path", "/a"}}, file).progress);
  EXPECT_FALSE(call("read_file", {{"path", "/a"}}, file).progress);
  EXPECT_TRUE(call("edit_file", {{"path", "/a"}, {"old_text", "v1"}}, {{"ok", true}}).progress);
  EXPECT_TRUE(call("read_file", {{"path", "/a"}}, {{"content", "v2"}}).progress);
  // A run_status or verification block is not a new result.
  EXPECT_FALSE(call("read_file", {{"path", "/a"}}, {{"content", "v2"}, {"run_status", {{"step", "9"}}}}).progress);
  EXPECT_EQ(ledger_.effects, 1u);
  EXPECT_EQ(ledger_.errors, 0u);
}

// The count is tied to the tool together with its arguments, and warnings start at the second
// failure. At the third a loop warning is added. A success with quite different arguments clears
// the count, so the next failure of `make` is again treated as a first one.
TEST_F(Judge, SameFailureWarnsWithItsCountAndAnySuccessStartsOver) {
  json args = {{"command", "make"}};
  call("run_command", args, {{"exit_code", 2}});
  EXPECT_FALSE(last_.contains("repeat_warning"));
  call("run_command", args, {{"exit_code", 2}});
  EXPECT_NE(last_["repeat_warning"].get<std::string>().find("exactly these arguments 2 times"), std::string::npos);
  call("run_command", args, {{"exit_code", 2}});
  EXPECT_NE(last_["repeat_warning"].get<std::string>().find("3 times"), std::string::npos);
  EXPECT_EQ(last_["loop_warning"].get<std::string>().rfind("You've done run_command with the same arguments 3 times", 0),
            0u);
  EXPECT_EQ(judge_.failed_call_streak, 3u);
  EXPECT_EQ(ledger_.errors, 3u);
  call("run_command", {{"command", "ls"}}, {{"exit_code", 0}});
  EXPECT_EQ(judge_.failed_call_streak, 0u);
  call("run_command", args, {{"exit_code", 2}});
  EXPECT_FALSE(last_.contains("repeat_warning"));
  EXPECT_EQ(ledger_.log.back().ok, false);
}

TEST_F(Judge, ScreenChangeStartsTheRepeatCountAgain) {
  json args = {{"x", 10}, {"y", 20}};
  // Two clicks on the same point pass without a warning; the third, even though it succeeds, is
  // reported as a repeat.
  for (int i = 0; i < 2; ++i) call("click", args, {{"ok", true}});
  auto third = call("click", args, {{"ok", true}});
  ASSERT_TRUE(third.warning);
  EXPECT_NE(third.warning->find("3 times"), std::string::npos);
  StepVerdict step;
  // A changed screen means the clicks had an effect, so clicking the same point again is no longer
  // a loop.
  judge_.note_screen(true, step);
  EXPECT_TRUE(step.progress);
  EXPECT_FALSE(call("click", args, {{"ok", true}}).warning);
}

// A 96 x 64 picture, black with a white left part `white` pixels wide.
std::string picture(std::uint32_t white) {
  std::vector<std::uint8_t> rgba(96 * 64 * 4, 0);
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 96; ++x) {
      // Four bytes per pixel, row by row: x = 5, y = 2 starts at (2 * 96 + 5) * 4 = 788. The alpha
      // byte is set for every pixel, since the buffer starts out as all zeros.
      auto* p = &rgba[(y * 96 + x) * 4];
      p[3] = 255;
      if (x < white) p[0] = p[1] = p[2] = 255;
    }
  return trovik::capture::encode_jpeg_data_url(trovik::capture::rgba_image_from(96, 64, std::move(rgba)), 1280, 68);
}

TEST_F(Judge, ScreenshotsCountAsProgressWhenTheScreenChanged) {
  struct Case {
    std::string image;
    bool progress;
  } cases[] = {
      {picture(0), true},           // the first picture of the run
      {picture(0), false},          // the same screen again
      {picture(80), true},          // most of it turned white
      {"data:image/png;base64,", false},  // no thumbnail: ignored
      {picture(80), false},         // compared with the last real one
  };
  // The rows share one judge and must run in this order, as each picture is compared with the last
  // usable one. The picture without data leaves that one in place, so the final row finds nothing
  // new.
  for (const auto& c : cases) {
    StepVerdict step;
    judge_.note_screenshot(c.image, step);
    EXPECT_EQ(step.progress, c.progress) << c.image.substr(0, 40);
  }
}

TEST_F(Judge, FactToolsKeepTheTwelveNewestFacts) {
  // The judge takes the step number for its facts from the ledger, so it is set by hand here.
  ledger_.steps = 7;
  for (int i = 0; i < 13; ++i) call("web_search", {{"query", std::to_string(i)}}, {{"result", "hit " + std::to_string(i)}});
  // Thirteen searches are made and the oldest fact, "hit 0", is dropped.
  ASSERT_EQ(ledger_.facts.size(), 12u);
  EXPECT_EQ(ledger_.facts.front(), "[step 7] web_search label: hit 1");
  EXPECT_EQ(ledger_.facts.back(), "[step 7] web_search label: hit 12");
}

class Learn : public trovik::testing::StoresEnv {};

// Four commands leave two memories. `make` ran without a project and `ls -la` is not worth
// remembering although it worked. The test run that timed out is kept as a gotcha, not as a
// working command.
TEST_F(Learn, WorkingBuildCommandsBecomeProjectMemoriesButScratchWorkDoesNot) {
  auto project = (root_ / "app").string();
  learn_from_command(project, "run_command", {{"command", "npm run build"}, {"cwd", project}},
                     {{"ok", true}, {"duration_ms", 42000}});
  learn_from_command(std::nullopt, "run_command", {{"command", "make"}, {"cwd", "scratch-sub"}}, {{"ok", true}});
  learn_from_command(project, "run_command", {{"command", "ls -la"}, {"cwd", project}}, {{"ok", true}});
  learn_from_command(project, "run_command", {{"command", "cargo test"}, {"cwd", project}}, {{"timed_out", true}});
  auto entries = memory_entries();
  ASSERT_EQ(entries.size(), 2u);
  // 42,000 ms become 42 seconds, and the suggested timeout is twice that, 84.
  EXPECT_EQ(entries[0].text, "`npm run build` works (cwd " + project + ", exit 0, took 42s - pass timeout_seconds >= 84)");
  EXPECT_EQ(entries[0].kind, "command");
  EXPECT_EQ(entries[1].kind, "gotcha");
}

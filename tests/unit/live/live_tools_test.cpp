// The tools a live session offers, and the rules each call of a batch
// passes before and after it runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "agent/run_registry.hpp"
#include "live/live_tools.hpp"

namespace trovik::live {
namespace {

using nlohmann::json;

std::vector<std::string> names(const json& decls) {
  std::vector<std::string> out;
  for (const auto& d : decls) out.push_back(d["name"]);
  return out;
}

TEST(LiveToolDeclarations, AllowListBrowserToolsBehaviorAndTexts) {
  json plain = live_tool_declarations(false, false), linked = live_tool_declarations(true, true);
  auto p = names(plain), l = names(linked);
  // The two flags together add two declarations, 21 + 2 = 23, and task_done stays last in both
  // lists. The last check of this test relies on that position.
  EXPECT_EQ(p.size(), 21u);
  EXPECT_EQ(l.size(), 23u);
  EXPECT_EQ(p.back(), "task_done");
  EXPECT_EQ(l.back(), "task_done");
  EXPECT_EQ(std::count(p.begin(), p.end(), "delegate_to_browser"), 0);
  EXPECT_EQ(std::count(l.begin(), l.end(), "check_browser_task"), 1);
  // These names must be absent even from the larger list.
  for (const char* never : {"capture_screen", "remember", "update_plan", "run_command"})
    EXPECT_EQ(std::count(l.begin(), l.end(), never), 0) << never;
  // The "behavior" key is left out entirely in the plain list, not set to some other value.
  for (const auto& d : plain) EXPECT_FALSE(d.contains("behavior")) << d["name"];
  for (const auto& d : linked) EXPECT_EQ(d["behavior"], "BLOCKING") << d["name"];
  auto click = std::find_if(plain.begin(), plain.end(), [](const json& d) { return d["name"] == "click"; });
  // Stops the test before the iterator is dereferenced, in case click is not in the list.
  ASSERT_NE(click, plain.end());
  std::string desc = (*click)["description"];
  // The click text has to speak of the video frame, because a live session sees frames. The
  // wording about a screenshot must be gone.
  EXPECT_NE(desc.find("relative to the latest video frame's"), std::string::npos) << desc;
  EXPECT_NE(desc.find("A fresh frame is sent right before the result: check it."), std::string::npos) << desc;
  EXPECT_EQ(desc.find("most recent screenshot"), std::string::npos) << desc;
  EXPECT_EQ(plain.back()["parameters"]["required"], json::array({"summary"}));
}

// Runs batches against a scripted executor. The tests read two records afterwards: state_ for what
// the session has counted and stored, and ran_ for the calls that reached the executor.
class LiveBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("live-tools-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    agent::register_run(kSource);
  }
  void TearDown() override {
    agent::unregister_run(kSource);
    // Takes back a cancel request that a test may have left behind. All tests here use the same
    // source name, so a leftover could stop the next test's batch.
    agent::take_cancel_request(kSource);
    std::filesystem::remove_all(dir_);
  }

  // Plays the executors: a call whose "fail" argument is true fails.
  LiveToolRunner runner() {
    // Each call makes a new runner over the same state_ and ran_. The lambda captures this, so a
    // runner must not outlive the fixture.
    return LiveToolRunner(nullptr, nullptr, kSource, state_, [this](agent::ToolContext&, const std::string& name, const json& args) {
      ran_.push_back(name);
      // The is_object check comes first because value() throws on JSON that is not an object.
      if (args.is_object() && args.value("fail", false)) return agent::outcome_error("no such thing");
      return agent::outcome_result("did " + name);
    });
  }

  static constexpr const char* kSource = "live-unit";
  std::filesystem::path dir_;
  LiveSessionState state_;
  std::vector<std::string> ran_;
};

// The id is derived from the name, so a response can be matched to its call, as with
// "id-type_text".
LiveFunctionCall call(const std::string& name, json args = json::object()) { return {"id-" + name, name, std::move(args)}; }

// One batch shows three outcomes: a call that fails, calls skipped because of it, and a tool that
// live mode does not offer.
TEST_F(LiveBatchTest, FailedScreenActionSkipsTheRestOfTheBatch) {
  auto batch = runner().run_batch({call("focus_window", {{"title", "Nowhere"}, {"fail", true}}), call("type_text", {{"text", "hi"}}),
                                   call("wait", {{"seconds", 1}}), call("capture_screen")});
  ASSERT_EQ(batch.responses.size(), 4u);
  EXPECT_EQ(batch.responses[0]["response"]["error"], "no such thing");
  for (int i : {1, 2}) {
    EXPECT_EQ(batch.responses[i]["response"]["skipped"], true);
    EXPECT_TRUE(batch.responses[i]["response"]["error"].get<std::string>().starts_with(
        "Not performed: an earlier action in this same call failed."));
  }
  // capture_screen comes after the failure too, yet it gets the "not available" text and not the
  // "skipped" one. An unknown tool is thus reported as such even in a batch that has already
  // failed.
  EXPECT_EQ(batch.responses[3]["response"], json({{"error", "capture_screen is not available in live mode."}}));
  EXPECT_EQ(batch.responses[1]["id"], "id-type_text");
  EXPECT_EQ(ran_, std::vector<std::string>{"focus_window"});
  // The two skipped calls and the refused one do not count as actions. Just focus_window does, and
  // its entry carries the cross for a failure.
  EXPECT_EQ(state_.action_count, 1u);
  ASSERT_EQ(state_.actions.size(), 1u);
  EXPECT_TRUE(state_.actions[0].starts_with("\u2717 ")) << state_.actions[0];
  // The batch still asks for a settle time although its action failed.
  EXPECT_EQ(batch.settle_ms, 2500u);
}

TEST_F(LiveBatchTest, WebOnlyBatchNeedsNoSettle) {
  auto batch = runner().run_batch({call("web_search", {{"query", "x"}})});
  // An empty optional means no wait is needed. A click alone asks for 1500 ms, less than the 2500
  // ms of the batch with focus_window.
  EXPECT_FALSE(batch.settle_ms);
  EXPECT_EQ(batch.responses[0]["response"], json({{"result", "did web_search"}}));
  EXPECT_EQ(runner().run_batch({call("click", {{"x", 1}, {"y", 2}})}).settle_ms, 1500u);
}

TEST_F(LiveBatchTest, RepeatedFailureGetsTheHintOnTheThird) {
  // One runner is kept for the whole test, so the eight calls form a single sequence.
  auto r = runner();
  json failing = {{"query", "q"}, {"fail", true}};
  auto hint = [&](const json& args) {
    return r.run_batch({call("web_fetch", args)}).responses[0]["response"].contains("hint");
  };
  // The first two identical failures pass without a hint, the third and fourth carry one. The call
  // with another query, which also succeeds, starts the count afresh, so the hint returns on the
  // third failure after it.
  EXPECT_FALSE(hint(failing));
  EXPECT_FALSE(hint(failing));
  EXPECT_TRUE(hint(failing));
  EXPECT_TRUE(hint(failing));
  EXPECT_FALSE(hint({{"query", "other"}}));
  EXPECT_FALSE(hint(failing));
  EXPECT_FALSE(hint(failing));
  EXPECT_TRUE(hint(failing));
}

TEST_F(LiveBatchTest, ActionLimitAndCancel) {
  auto r = runner();
  // Starting at 299, the first call makes 300 and still runs. The next two are refused but counted
  // as well, which gives 302 with one entry in ran_.
  state_.action_count = 299;
  EXPECT_EQ(r.run_batch({call("wait", {{"seconds", 0}})}).responses[0]["response"]["result"], "did wait");
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(r.run_batch({call("wait", {{"seconds", 0}})}).responses[0]["response"]["error"],
              "The live session's action limit was reached. Call task_done now: say what was done and what is left.");
  EXPECT_EQ(state_.action_count, 302u);
  EXPECT_EQ(ran_.size(), 1u);

  // The count is already past the limit here, yet the answer is the cancel text, so a cancel takes
  // precedence over the limit message.
  agent::cancel_agent_run(kSource);
  EXPECT_EQ(r.run_batch({call("notify", {{"message", "m"}})}).responses[0]["response"],
            json({{"error", "Stopped by the user."}}));
}

TEST_F(LiveBatchTest, TaskDoneSummaryAndSuccess) {
  struct Case {
    json args;
    std::string summary;
    bool success;
  };
  // Only a JSON false marks the task as not successful: a missing value or the string "false"
  // counts as success. A summary that is not a string becomes an empty one.
  const Case cases[] = {{{{"summary", "Done."}}, "Done.", true},
                        {{{"summary", "Half."}, {"success", false}}, "Half.", false},
                        {{{"summary", "Text false."}, {"success", "false"}}, "Text false.", true},
                        {{{"summary", 3}}, "", true}};
  // All rows share state_, so each task_done has to overwrite both fields. The third row would
  // fail if the false of the second one stayed.
  for (const auto& c : cases) {
    auto batch = runner().run_batch({call("task_done", c.args)});
    EXPECT_EQ(batch.responses[0]["response"], json({{"result", "Session ending."}}));
    EXPECT_EQ(state_.done_summary, c.summary);
    EXPECT_EQ(state_.done_success, c.success) << c.args.dump();
  }
  // task_done is answered by the runner itself and does not reach the executor.
  EXPECT_TRUE(ran_.empty());
}

}  // namespace
}  // namespace trovik::live

#include "agent/drive/step_loop.hpp"
#include "agent/drive/tool_gating.hpp"

#include <set>
#include <thread>

#include "agent/guard/guard_config.hpp"
#include "agent/memory.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent_env.hpp"

using namespace trovik;
using namespace trovik::agent;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {
std::mutex events_mutex;
std::vector<AgentProgress> events;

json text_reply(const std::string& t) { return {{"parts", {{{"text", t}}}}}; }
json call_reply(const std::string& name, const json& args) {
  return {{"parts", {{{"functionCall", {{"name", name}, {"args", args}}}}}}};
}
}  // namespace

class StepLoop : public trovik::testing::BackendEnv {
 protected:
  void SetUp() override {
    BackendEnv::SetUp();
    {
      std::lock_guard lock(events_mutex);
      events.clear();
    }
    set_progress_listener(
        [](const AgentProgress& p, void*) {
          std::lock_guard lock(events_mutex);
          events.push_back(p);
        },
        nullptr);
  }
  void TearDown() override {
    set_progress_listener(nullptr, nullptr);
    BackendEnv::TearDown();
  }
  LoopOutcome run(const std::string& task, std::string source = "loop") {
    history_ = {{{"role", "user"}, {"parts", {{{"text", task}}}}}};
    ledger_ = RunLedger{};
    LoopInput in;
    in.backend = &backend_;
    in.source = source;
    in.task = task;
    in.full.system = "sys";
    in.full.tools = tool_declarations();
    for (const auto& d : in.full.tools) in.full.tool_names.push_back(d["name"]);
    in.history = &history_;
    in.ledger = &ledger_;
    in.sleep = [](std::chrono::milliseconds) {};
    if (clock_) in.now = clock_;
    RunRegistration reg(source);
    return drive_agent_loop(in);
  }
  std::vector<json> bodies() const { return step_bodies(); }
  static std::vector<std::string> kinds_and_messages() {
    std::lock_guard lock(events_mutex);
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.kind + ": " + e.message);
    return out;
  }

  History history_;
  RunLedger ledger_;
  std::function<Clock::time_point()> clock_;
};

TEST_F(StepLoop, RememberPlanThenAnswer) {
  json first = {{"parts", json::array()}};
  first["parts"].push_back({{"text", "Let me plan this."}});
  first["parts"].push_back(call_reply("update_plan", {{"steps", "[\"note the port\",\"answer\"]"}})["parts"][0]);
  first["parts"].push_back(call_reply("remember", {{"fact", "api listens on port 4000"}})["parts"][0]);
  model(first);
  model(call_reply("update_plan", {{"completed", 2}}));
  model(text_reply("The api listens on port 4000."));
  auto out = run("what port does the api use");
  EXPECT_FALSE(out.error);
  EXPECT_EQ(out.text, "The api listens on port 4000.");
  EXPECT_EQ(kinds_and_messages(),
            (std::vector<std::string>{"thinking: Let me plan this.", "plan: Plan: \u2192 note the port \u00b7 answer",
                                      "tool: Remembering: api listens on port 4000",
                                      "tool-result: remembered (fact): api listens on port 4000",
                                      "plan: Plan: \u2713 note the port \u2713 answer",
                                      "phase-summary: 1 other action", "done: Done"}));
  auto sent = bodies();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["thinkingBudget"], 1024);
  EXPECT_FALSE(sent[1].contains("thinkingBudget"));
  EXPECT_EQ(sent[0]["contents"].size(), 1u);
  EXPECT_EQ(sent[1]["contents"].size(), 3u);
  EXPECT_EQ(sent[2]["contents"].size(), 5u);
  // The first step offers the core tools (and the task's keyword groups),
  // each as the catalogue declares it, in the catalogue's order.
  auto catalogue = tool_declarations();
  std::size_t at = 0;
  std::set<std::string> offered;
  for (const auto& d : sent[0]["tools"]) {
    while (at < catalogue.size() && catalogue[at] != d) ++at;
    ASSERT_LT(at, catalogue.size()) << d["name"];
    offered.insert(d["name"].get<std::string>());
  }
  for (const auto& d : catalogue) {
    if (is_core_tool(d["name"].get<std::string>())) {
      EXPECT_TRUE(offered.count(d["name"])) << d["name"];
    }
  }
  auto results = sent[1]["contents"][2]["parts"];
  EXPECT_EQ(results[1]["functionResponse"]["response"]["saved"], true);
  EXPECT_TRUE(results[1]["functionResponse"]["response"].contains("run_status"));
  EXPECT_FALSE(sent[2]["contents"][2]["parts"][1]["functionResponse"]["response"].contains("run_status"));
  auto block = memory_prompt_block(std::nullopt);
  ASSERT_TRUE(block);
  EXPECT_NE(block->find("api listens on port 4000"), std::string::npos);
}

TEST_F(StepLoop, GuardDenyRuleRefusalReachesTheModel) {
  GuardConfig cfg;
  cfg.deny = {"remember:*"};
  save_guard_config(cfg);
  model(call_reply("remember", {{"text", "a fact worth keeping"}}));
  // The failed call makes the loop check twice before the answer stands.
  model(text_reply("Your deny rule stops me from saving that."), 3);
  auto out = run("remember something");
  EXPECT_EQ(out.text, "Your deny rule stops me from saving that.");
  auto response = bodies().at(1)["contents"][2]["parts"][0]["functionResponse"]["response"];
  EXPECT_EQ(response["error"],
            "Blocked by the user's deny rule \"remember:*\". Do not try to get around it - tell the user what you "
            "wanted to do and why it was blocked.");
  EXPECT_TRUE(memory_entries().empty());
  EXPECT_EQ(bodies().size(), 4u);
}

TEST_F(StepLoop, UnknownToolIsAFailedActionThatNeverRuns) {
  GuardConfig cfg;
  cfg.pre_tool = {{"*", "touch '" + (tmp() / "hook-ran").string() + "'", 0}};
  save_guard_config(cfg);
  model(call_reply("delete_everything", {{"path", "/"}}));
  model(text_reply("ok"));
  run("x");
  auto response = bodies().at(1)["contents"][2]["parts"][0]["functionResponse"]["response"];
  EXPECT_EQ(response["error"], "Unknown tool: delete_everything");
  EXPECT_FALSE(std::filesystem::exists(tmp() / "hook-ran"));
  EXPECT_EQ(ledger_.errors, 1u);
}

TEST_F(StepLoop, EmptyRepliesNudgeThreeTimesThenStop) {
  model({{"parts", {{{"text", "   "}}}}}, 4);
  auto out = run("x");
  EXPECT_TRUE(out.error);
  EXPECT_EQ(out.text,
            "The model kept returning empty responses. This can happen under heavy load - wait a moment and try "
            "again, or try a smaller/more specific task.");
  auto seen = kinds_and_messages();
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "thinking: The model returned an empty response - retrying (1/3)\u2026",
                      "thinking: The model returned an empty response - retrying (2/3)\u2026",
                      "thinking: The model returned an empty response - retrying (3/3)\u2026"}));
}

TEST_F(StepLoop, ClaimedCompletionWithoutEffectTriggersCheck) {
  model(text_reply("All done, the file is saved."), 3);
  auto out = run("save the report");
  EXPECT_EQ(out.text, "All done, the file is saved.");
  auto sent = bodies();
  ASSERT_EQ(sent.size(), 3u);  // two checks, then the answer stands
  std::string check = sent[1]["contents"].back()["parts"].back()["text"];
  EXPECT_EQ(check.rfind("[SYSTEM] Completion check before you finish.\nConcerns:\n- You're reporting the task as done", 0),
            0u);
}

TEST_F(StepLoop, RepeatedActionStopsThroughWrapUp) {
  model(call_reply("recall", {{"query", "port"}}), 6);
  model(text_reply("Here is what I found."));
  auto out = run("look it up");
  EXPECT_EQ(out.text, "Here is what I found.\n\n_(Say \"continue\" to pick up from here.)_");
  EXPECT_EQ(out.end, RunEnd::Incomplete);
  auto sent = bodies();
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(sent[6]["tools"], json::array());
  std::string ask = sent[6]["contents"].back()["parts"].back()["text"];
  EXPECT_EQ(ask.rfind("[SYSTEM] The run is stopping now: it kept repeating the same action without anything changing.", 0),
            0u);
}

TEST_F(StepLoop, NoProgressStopsAfterTwelveSteps) {
  model(call_reply("nope", json::object()), 12);
  model(json({{"parts", json::array()}}));  // the wrap-up gives nothing usable
  auto out = run("x");
  EXPECT_EQ(out.text.rfind("I stopped before finishing - the last 12 steps made no visible progress (it looks stuck).", 0),
            0u);
  EXPECT_EQ(out.text.substr(out.text.size() - 42), "\n\n_(Say \"continue\" to pick up from here.)_");
}

TEST_F(StepLoop, TimeLimitFromInjectedClock) {
  auto t0 = Clock::now();
  int calls = 0;
  clock_ = [&] { return t0 + std::chrono::seconds(calls++ > 2 ? 1800 : 0); };
  model(call_reply("recall", {{"query", "a"}}));
  model(text_reply("Partial report."));
  auto out = run("x");
  EXPECT_EQ(out.text, "Partial report.\n\n_(Say \"continue\" to pick up from here.)_");
  std::string ask = bodies().back()["contents"].back()["parts"].back()["text"];
  EXPECT_NE(ask.find("it has been running for 30 minutes"), std::string::npos);
}

TEST_F(StepLoop, FailingServiceAfterActionsStopsWithoutWrapUp) {
  model(call_reply("recall", json::object()));
  model({{"error", "down"}}, 5, 503);
  auto out = run("x");
  EXPECT_FALSE(out.error);
  EXPECT_EQ(out.text.rfind("I stopped before finishing - the AI service kept failing (Agent step failed (503)", 0), 0u);
  EXPECT_EQ(out.end, RunEnd::Failed);
  EXPECT_EQ(bodies().size(), 6u);
}

TEST_F(StepLoop, SteeringTextReachesTheNextStep) {
  fake_->script_json({{"method", "POST"}, {"path", "/api/agent/step"}, {"status", 200}, {"delay_ms", 300},
                      {"body", call_reply("recall", json::object())}});
  model(text_reply("ok"));
  std::thread steer([] {
    std::this_thread::sleep_for(100ms);
    steer_run("steer", "  use port 5000 instead ");
  });
  run("x", "steer");
  steer.join();
  std::string note = bodies().at(1)["contents"].back()["parts"].back()["text"];
  EXPECT_EQ(note.rfind("[USER UPDATE - sent while you were working; it takes priority over earlier instructions.]\nuse "
                       "port 5000 instead\n\n",
                       0),
            0u);
}

// An answer the model gave just as an update came is kept for the user; the
// model reads it back inside the update as before.
TEST_F(StepLoop, ALateUpdateKeepsTheAnswerItTurnsIntoTheNextInstruction) {
  fake_->script_json({{"method", "POST"}, {"path", "/api/agent/step"}, {"status", 200}, {"delay_ms", 5000},
                      {"body", text_reply("Fibonacci numbers add the two before.")}});
  model(text_reply("Memoization keeps each one."));
  std::thread steer([this] {
    // The first step is on its way to the model before the update is sent.
    for (int i = 0; i < 400 && bodies().empty(); ++i) std::this_thread::sleep_for(10ms);
    steer_run("late", "and mention memoization");
  });
  auto out = run("explain fibonacci", "late");
  steer.join();
  EXPECT_EQ(out.text, "Memoization keeps each one.");
  EXPECT_EQ(out.end, RunEnd::Done);
  ASSERT_EQ(out.earlier_answers.size(), 1u);
  EXPECT_EQ(out.earlier_answers[0].text, "Fibonacci numbers add the two before.");
  EXPECT_EQ(out.earlier_answers[0].updates, "and mention memoization");
  std::string note = bodies().at(1)["contents"].back()["parts"].back()["text"];
  EXPECT_EQ(note,
            "[USER UPDATE - sent just as you finished. Treat it as the next instruction and continue; your previous "
            "answer was:]\nFibonacci numbers add the two before.\n\n[UPDATE]\nand mention memoization");
}

// The step in flight is given up, not waited for: its late reply is never read.
TEST_F(StepLoop, CancelDuringReplyEndsTheRunWithoutWaitingForIt) {
  fake_->script_json({{"method", "POST"}, {"path", "/api/agent/step"}, {"status", 200}, {"delay_ms", 5000},
                      {"body", call_reply("recall", json::object())}});
  model(text_reply("never"));
  std::thread cancel([] {
    std::this_thread::sleep_for(100ms);
    cancel_agent_run("cancel");
  });
  auto start = Clock::now();
  auto out = run("x", "cancel");
  auto took = Clock::now() - start;
  cancel.join();
  EXPECT_EQ(out.text, "\u23f9 Stopped at your request. I've halted the task - nothing further was done.");
  EXPECT_EQ(out.end, RunEnd::Stopped);
  EXPECT_LT(took, 2s);
  EXPECT_EQ(bodies().size(), 1u);
}

TEST_F(StepLoop, CancelDuringRetryWaitStopsQuickly) {
  model({{"error", "busy"}}, 0, 503);
  history_ = {{{"role", "user"}, {"parts", {{{"text", "x"}}}}}};
  LoopInput in;
  in.backend = &backend_;
  in.source = "retry-cancel";
  in.task = "x";
  in.history = &history_;
  in.ledger = &ledger_;
  RunRegistration reg(in.source);
  std::thread cancel([] {
    std::this_thread::sleep_for(150ms);
    cancel_agent_run("retry-cancel");
  });
  auto start = Clock::now();
  auto out = drive_agent_loop(in);
  auto took = Clock::now() - start;
  cancel.join();
  EXPECT_EQ(out.text, "\u23f9 Stopped at your request. I've halted the task - nothing further was done.");
  EXPECT_LT(took, 150ms + 450ms);
  EXPECT_EQ(kinds_and_messages().back(), "done: Stopped");
}

TEST_F(StepLoop, CatalogueToolTheStepDidNotOfferWidensTheSetAndRuns) {
  // A catalogue large enough for gating: the memory tools plus declared
  // tools of other families.
  StepContext full;
  full.tools = tool_declarations();
  for (int i = 0; i < 40; ++i) full.tools.push_back({{"name", "read_file" + std::to_string(i)}});
  for (const auto& d : full.tools) full.tool_names.push_back(d["name"]);
  model(call_reply("recall", {{"query", "port"}}));
  model(text_reply("Nothing stored."));
  history_ = {{{"role", "user"}, {"parts", {{{"text", "hello"}}}}}};
  LoopInput in;
  in.backend = &backend_;
  in.source = "widen";
  in.task = "hello";
  in.full = full;
  in.history = &history_;
  in.ledger = &ledger_;
  RunRegistration reg(in.source);
  auto out = drive_agent_loop(in);
  EXPECT_EQ(out.text, "Nothing stored.");
  auto sent = bodies();
  ASSERT_EQ(sent.size(), 2u);
  auto names = [](const json& body) {
    std::vector<std::string> out;
    for (const auto& t : body["tools"]) out.push_back(t["name"]);
    return out;
  };
  auto offered = names(sent[0]);
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "recall"), offered.end());
  EXPECT_EQ(names(sent[1]), full.tool_names);
  EXPECT_EQ(sent[1]["promptContext"]["toolNames"], json(full.tool_names));
  EXPECT_TRUE(sent[1]["contents"][2]["parts"][0]["functionResponse"]["response"].contains("memories"));
}

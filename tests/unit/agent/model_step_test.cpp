/*
 * Drives one model step against a fake HTTP backend and checks what is sent, when it is sent again
 * and what the user is told meanwhile. The fixture holds the step's context and history, and
 * replies are queued before a step is run, one per expected request. Waiting goes through a
 * replaceable sleep that adds up the time instead of spending it, so the retry rules can be
 * checked exactly and quickly. The cancel test leaves that sleep out and really waits, with a
 * second thread stopping the run.
 */
#include "agent/drive/model_step.hpp"

#include <thread>

#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "agent_env.hpp"

using namespace trovik;
using namespace trovik::agent;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {
// The progress listener is a plain function without captures, so what it hears has to go into
// globals. The mutex guards writes that may come from another thread.
std::vector<std::string> progress_seen;
std::mutex progress_mutex;
}  // namespace

class ModelStep : public trovik::testing::BackendEnv {
 protected:
  void SetUp() override {
    BackendEnv::SetUp();
    ctx_.system = "system text";
    ctx_.tool_names = {"remember"};
    ctx_.environment = "env";
    ctx_.tools = json::array({{{"name", "remember"}}});
    history_ = {{{"role", "user"}, {"parts", {{{"text", "task"}}}}}};
    progress_seen.clear();
    // Set anew for each test and removed in TearDown, because the listener is shared by the whole
    // process.
    set_progress_listener(
        [](const AgentProgress& p, void*) {
          std::lock_guard lock(progress_mutex);
          progress_seen.push_back(p.message);
        },
        nullptr);
  }
  void TearDown() override {
    set_progress_listener(nullptr, nullptr);
    BackendEnv::TearDown();
  }
  // Queues one answer for the step endpoint; answers are used up in the order they were queued.
  void reply(unsigned status, const json& body, json headers = json::object()) {
    fake_->script_json({{"method", "POST"}, {"path", "/api/agent/step"}, {"status", status}, {"body", body},
                        {"headers", headers}});
  }
  // Uses the fixture's context and history by pointer, so changes a test makes to them before the
  // call are seen by the step.
  StepResult run(std::optional<std::uint32_t> thinking = std::nullopt, std::string source = "ms") {
    ModelStepInput in;
    in.thinking_budget = thinking;
    in.backend = &backend_;
    in.context = &ctx_;
    in.history = &history_;
    in.source = source;
    in.summary = [] { return std::string("the summary"); };
    // Records the requested wait instead of sleeping; retries of 45 seconds in total take no real
    // time.
    in.sleep = [this](std::chrono::milliseconds d) { slept_ += d; };
    return model_step(in);
  }
  std::size_t step_requests() const { return fake_->requests_to("POST", "/api/agent/step").size(); }

  StepContext ctx_;
  History history_;
  std::chrono::milliseconds slept_{0};
};

const json kReply = {{"parts", {{{"text", "hello"}}}}};

TEST_F(ModelStep, SendsTheRunsBody) {
  reply(200, kReply);
  auto r = run(1024);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, kReply);
  auto body = json::parse(fake_->requests_to("POST", "/api/agent/step").at(0).body);
  EXPECT_EQ(body["system"], "system text");
  EXPECT_EQ(body["contents"], json(history_));
  EXPECT_EQ(body["tools"], ctx_.tools);
  EXPECT_EQ(body["profile"], "zuvavez");
  EXPECT_EQ(body["thinkingBudget"], 1024);
  EXPECT_EQ(body["promptContext"]["toolNames"], json({"remember"}));
  EXPECT_EQ(body["promptContext"]["clientVersion"], "0.2.26");
  EXPECT_EQ(body["promptContext"]["capabilities"].size(), 13u);
  EXPECT_EQ(body["promptContext"]["capabilities"][0], "structured_run_command");
  // Without a budget the key has to be missing from the body altogether, not sent as null.
  reply(200, kReply);
  run();
  auto second = json::parse(fake_->requests_to("POST", "/api/agent/step").at(1).body);
  EXPECT_FALSE(second.contains("thinkingBudget"));
}

// A retry-after hint is kept between 1 and 30 seconds: 0 becomes 1 and 90 becomes 30. Without a
// hint the wait starts at 3 seconds and doubles, so five 503 replies give 3 + 6 + 12 + 24 = 45.
// Four retries are the limit, which makes five requests, and a plain 400 is not repeated.
TEST_F(ModelStep, RetryPolicyTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<unsigned, json>> replies;  // status, headers
    bool ok;
    std::size_t requests;
    std::chrono::milliseconds slept;
    std::string first_progress;
  } cases[] = {
      {"429 retry-after 7", {{429, {{"retry-after", "7"}}}, {200, {}}}, true, 2, 7s, "Too many requests right now"},
      {"retry-after 0", {{429, {{"retry-after", "0"}}}, {200, {}}}, true, 2, 1s, ""},
      {"retry-after 90", {{429, {{"retry-after", "90"}}}, {200, {}}}, true, 2, 30s, ""},
      {"503 five times", {{503, {}}, {503, {}}, {503, {}}, {503, {}}, {503, {}}}, false, 5, 45s, "The model is busy"},
      {"400 plain", {{400, {}}}, false, 1, 0s, ""},
      {"500 then ok", {{500, {}}, {200, {}}}, true, 2, 3s, ""},
  };
  for (const auto& c : cases) {
    // Clears both queued answers and recorded requests, so the request count belongs to this row
    // alone.
    fake_->reset();
    slept_ = 0ms;
    progress_seen.clear();
    for (const auto& [status, headers] : c.replies)
      reply(status, status == 200 ? kReply : json({{"error", "nope"}}), headers.is_null() ? json::object() : headers);
    auto r = run();
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    EXPECT_EQ(step_requests(), c.requests) << c.name;
    EXPECT_EQ(slept_, c.slept) << c.name;
    if (!c.first_progress.empty()) {
      ASSERT_FALSE(progress_seen.empty()) << c.name;
      // A progress message puts the friendly phrase first, then the error itself in brackets, then
      // the wait and which retry out of four is coming.
      EXPECT_EQ(progress_seen[0].rfind(c.first_progress + " (Agent step failed (", 0), 0u) << progress_seen[0];
      EXPECT_NE(progress_seen[0].find("s\u2026 (1/4)"), std::string::npos) << progress_seen[0];
    }
  }
  EXPECT_NE(progress_seen.size(), 0u);
}

// The wording can overrule the status in both directions: "overloaded" makes a 400 worth
// repeating, while RESOURCE_EXHAUSTED stops a 503. Sign-in problems and a stopped run are final,
// and an unreachable server or an unreadable reply is tried again.
TEST_F(ModelStep, PhrasesDecideRetriesWithoutNetwork) {
  struct Case {
    std::string error;
    bool retry;
  } cases[] = {
      {"Agent step failed (400): bad request", false},
      {"Agent step failed (400): model overloaded", true},
      {"Agent step failed (408): x", true},
      {"Agent step failed (503): RESOURCE_EXHAUSTED", false},
      {"Session expired - please try again.", false},
      {"Not signed in - open the Nolari Zuvavez window and try again.", false},
      {"Could not reach Nolari Vantor", true},
      {"Failed to parse agent step response: eof", true},
      {"Stopped.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_retryable(c.error), c.retry) << c.error;
  // Spaces inside the brackets are accepted; text that is no number, or a number as large as
  // 70000, gives no status.
  EXPECT_EQ(retry_failure_text("x failed ( 502 ): y"), 502);
  EXPECT_EQ(retry_failure_text("x failed (abc): y"), std::nullopt);
  EXPECT_EQ(retry_failure_text("x failed (70000): y"), std::nullopt);
  // Attempts count from 0, so attempt 3 waits 3 x 2 x 2 x 2 = 24 seconds. A hint without its
  // closing bracket is ignored and the normal first wait is used.
  EXPECT_EQ(retry_delay("no hint", 3), 24s);
  EXPECT_EQ(retry_delay("[retry-after=5", 0), 3s);
}

TEST_F(ModelStep, TooLargeCompactsOnceThenGivesUp) {
  // Six call-and-answer pairs with 3,000 characters each give the compaction older steps it can
  // fold away; the single task message would not be enough.
  for (int i = 0; i < 6; ++i) {
    history_.push_back({{"role", "model"}, {"parts", {{{"functionCall", {{"name", "recall"}, {"args", json::object()}}}}}}});
    history_.push_back({{"role", "user"},
                        {"parts", {{{"functionResponse", {{"name", "recall"}, {"response", {{"result", std::string(3000, 'r')}}}}}}}}});
  }
  reply(413, {{"error", "too big"}});
  reply(200, kReply);
  auto r = run();
  ASSERT_TRUE(r.has_value());
  auto reqs = fake_->requests_to("POST", "/api/agent/step");
  ASSERT_EQ(reqs.size(), 2u);
  auto retried = json::parse(reqs[1].body)["contents"];
  EXPECT_LT(retried.size(), json::parse(reqs[0].body)["contents"].size());
  // The note is appended to the first message, behind the task text, so the task itself stays in
  // the conversation.
  std::string note = retried[0]["parts"].back()["text"];
  EXPECT_EQ(note.rfind("[EARLIER WORK - compacted", 0), 0u);
  EXPECT_NE(note.find("the summary"), std::string::npos);
  // Compacting changes the request, so the repeat goes out at once, without a wait.
  EXPECT_EQ(slept_, 0ms);
  EXPECT_EQ(progress_seen.at(0), "The conversation got too large - compacting older steps and retrying\u2026");

  fake_->reset();
  // The second 413 comes after the step has already compacted once, so it is returned as the error
  // and no third request follows.
  reply(413, {{"error", "too big"}});
  reply(413, {{"error", "too big"}});
  auto again = run();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message.rfind("Agent step failed (413)", 0), 0u);
  EXPECT_EQ(step_requests(), 2u);
}

TEST_F(ModelStep, CancelDuringRetryWaitStopsWithinAQuarterSecond) {
  reply(503, {{"error", "busy"}});
  // Built by hand instead of through run(), because the sleep has to stay the default one that can
  // be interrupted.
  ModelStepInput in;
  in.backend = &backend_;
  in.context = &ctx_;
  in.history = &history_;
  in.source = "ms-cancel";
  // Consumes a request left over under this name, which would otherwise stop the step before it
  // begins.
  take_cancel_request("ms-cancel");
  std::thread canceller([] {
    std::this_thread::sleep_for(300ms);
    cancel_agent_run("ms-cancel");
  });
  auto start = std::chrono::steady_clock::now();
  auto r = model_step(in);
  auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Stopped");
  // Without the cancel the first wait alone would last 3 seconds. The margin of 400 ms covers the
  // time until the wait notices the cancel, plus some scheduling delay.
  EXPECT_LT(took, 300ms + 400ms);
  // The step sees the cancel request but does not use it up, so the code around it can still find
  // it.
  EXPECT_TRUE(take_cancel_request("ms-cancel"));
}

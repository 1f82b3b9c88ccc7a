#include "agent/confirm.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "result_text.hpp"

using namespace trovik::agent;
using namespace std::chrono_literals;

namespace {
std::mutex seen_mutex;
std::vector<AgentProgress> seen;
void listen() {
  {
    std::lock_guard lock(seen_mutex);
    seen.clear();
  }
  set_progress_listener(
      [](const AgentProgress& p, void*) {
        std::lock_guard lock(seen_mutex);
        seen.push_back(p);
      },
      nullptr);
}
std::optional<AgentProgress> last_confirm() {
  std::lock_guard lock(seen_mutex);
  for (auto it = seen.rbegin(); it != seen.rend(); ++it)
    if (it->kind == "confirm") return *it;
  return std::nullopt;
}
// Answers the next question as soon as it shows.
std::thread answer_when_asked(bool approved, bool* replied, bool twice = false, bool* second = nullptr) {
  return std::thread([=] {
    for (int i = 0; i < 200; ++i) {
      if (auto p = last_confirm()) {
        *replied = answer_confirmation(*p->request_id, approved);
        if (twice) *second = answer_confirmation(*p->request_id, approved);
        return;
      }
      std::this_thread::sleep_for(5ms);
    }
  });
}
}  // namespace

class Confirm : public ::testing::Test {
 protected:
  void SetUp() override { listen(); }
  void TearDown() override { set_progress_listener(nullptr, nullptr); }
};

TEST_F(Confirm, AnswerReachesTheWaitingRunOnce) {
  bool replied = false, second = true;
  auto t = answer_when_asked(true, &replied, true, &second);
  EXPECT_TRUE(request_confirmation(nullptr, "c1", "Allow this? x"));
  t.join();
  EXPECT_TRUE(replied);
  EXPECT_FALSE(second);
  EXPECT_EQ(pending_confirmation_count(), 0u);
  auto p = last_confirm();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->source, "c1");
  EXPECT_EQ(p->request_id->size(), 36u);
}

TEST_F(Confirm, DenyTimeoutAndCancelAllAnswerFalse) {
  bool replied = false;
  auto t = answer_when_asked(false, &replied);
  EXPECT_FALSE(request_confirmation(nullptr, "c2", "q"));
  t.join();
  EXPECT_TRUE(replied);

  listen();
  EXPECT_FALSE(request_confirmation(nullptr, "c3", "q", 300ms));
  EXPECT_EQ(pending_confirmation_count(), 0u);
  EXPECT_FALSE(answer_confirmation(*last_confirm()->request_id, true));

  listen();
  take_cancel_request("c4");
  std::thread canceller([] {
    std::this_thread::sleep_for(100ms);
    cancel_agent_run("c4");
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(request_confirmation(nullptr, "c4", "q"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms + 400ms);
  canceller.join();
  EXPECT_TRUE(take_cancel_request("c4"));
}

TEST_F(Confirm, QuestionTextIsRedacted) {
  bool replied = false;
  auto t = answer_when_asked(false, &replied);
  request_confirmation(nullptr, "c5", "Allow this? run_command: curl -H TOKEN=ghp_" + std::string(26, 'a'));
  t.join();
  EXPECT_EQ(last_confirm()->message, "Allow this? run_command: curl -H TOKEN=ghp_aa\u2026[redacted]");
  EXPECT_FALSE(last_confirm()->command);

  // The whole command beside a cut question is hidden the same way.
  listen();
  auto second = answer_when_asked(false, &replied);
  const std::string whole = std::string(200, 'x') + "\ncurl -H TOKEN=ghp_" + std::string(26, 'a') + " u";
  request_confirmation(nullptr, "c5", "Allow this? run_command: x", whole);
  second.join();
  EXPECT_EQ(last_confirm()->command, std::string(200, 'x') + "\ncurl -H TOKEN=ghp_aa\u2026[redacted] u");
}

TEST_F(Confirm, AppConsentIsAskedOncePerApplication) {
  std::set<std::string> approved;
  EXPECT_TRUE(ensure_app_control_consent(nullptr, "c6", "  ", "x", approved));
  bool replied = false;
  auto t = answer_when_asked(true, &replied);
  EXPECT_TRUE(ensure_app_control_consent(nullptr, "c6", "Gedit", "notes.txt", approved));
  t.join();
  EXPECT_EQ(last_confirm()->message, "First action on \"notes.txt (Gedit)\" this task - let Nolari control it?");
  listen();
  EXPECT_TRUE(ensure_app_control_consent(nullptr, "c6", " gedit ", "other", approved));
  EXPECT_FALSE(last_confirm());
  auto deny = answer_when_asked(false, &replied);
  EXPECT_EQ(error_text(ensure_app_control_consent(nullptr, "c6", "xterm", "", approved)),
            "Denied: the user has not approved Nolari controlling \"xterm\" for this task.");
  deny.join();
  EXPECT_EQ(last_confirm()->message, "First action on \"xterm\" this task - let Nolari control it?");
}

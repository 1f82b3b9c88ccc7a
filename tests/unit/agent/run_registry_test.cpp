/*
 * Tests the registry of active runs and the hold on keyboard and mouse input, both kept outside
 * the tests and keyed by a run's source string. A registration object makes a source active for
 * its scope; cancel requests, steering texts and cancel tokens hang on that source. The input hold
 * asks the registry whether its holder is still active, and ending a run releases it. Because this
 * state outlives a test, each one uses its own names and undoes what it leaves.
 */
#include "agent/run_registry.hpp"
#include "input/input_hold.hpp"

#include <gtest/gtest.h>

#include <stdexcept>


using namespace trovik::agent;
using namespace trovik::input;
using namespace std::chrono_literals;

TEST(RunRegistry, CancelBeforeRunIsClearedByTheNextRun) {
  // A request for an idle source is remembered, but constructing a registration discards it.
  cancel_agent_run("r1");
  EXPECT_TRUE(is_cancelled("r1"));
  {
    RunRegistration run("r1");
    EXPECT_FALSE(take_cancel_request("r1"));
    EXPECT_TRUE(is_run_active("r1"));
    cancel_agent_run("r1");
    EXPECT_TRUE(is_cancelled("r1"));
    // Taking a request consumes it, so the second take finds none.
    EXPECT_TRUE(take_cancel_request("r1"));
    EXPECT_FALSE(take_cancel_request("r1"));
  }
  EXPECT_FALSE(is_run_active("r1"));
}

// The token a run's requests carry: cancelled with the run it belongs to,
// never by a cancel aimed at an earlier or later run of the same source.
TEST(RunRegistry, TheRunsTokenIsCancelledWithThatRunOnly) {
  cancel_agent_run("t1");
  {
    RunRegistration run("t1");
    auto token = run_cancel_token("t1");
    EXPECT_FALSE(token.cancelled()) << "a stale request is cleared before the run registers";
    cancel_agent_run("other");
    EXPECT_FALSE(token.cancelled());
    cancel_agent_run("t1");
    EXPECT_TRUE(token.cancelled());
    EXPECT_TRUE(run_cancel_token("t1").cancelled());
  }
  EXPECT_FALSE(run_cancel_token("t1").cancelled()) << "not active: a token nothing cancels";
  RunRegistration next("t1");
  EXPECT_FALSE(run_cancel_token("t1").cancelled()) << "the next run starts with a fresh token";
  unregister_run("t1");
  cancel_agent_run("t1");
  // Unlike the registration object, plain register_run keeps the pending request, so the token is
  // born cancelled.
  register_run("t1");
  EXPECT_TRUE(run_cancel_token("t1").cancelled()) << "registered with a request pending";
  take_cancel_request("t1");
}

TEST(RunRegistry, SteeringQueuesTrimmedTextsInOrderOnlyForActiveRuns) {
  EXPECT_FALSE(steer_run("r2", "hello"));
  RunRegistration run("r2");
  // The ideographic space counts as whitespace too, so nothing is left to queue.
  EXPECT_FALSE(steer_run("r2", " \t\u3000 "));
  EXPECT_TRUE(steer_run("r2", "  first "));
  EXPECT_TRUE(steer_run("r2", "second"));
  EXPECT_EQ(take_user_updates("r2"), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(take_user_updates("r2").empty());
  // Text not collected before the run ends must not reach the next run.
  EXPECT_TRUE(steer_run("r2", "late"));
  unregister_run("r2");
  register_run("r2");
  EXPECT_TRUE(take_user_updates("r2").empty());
}

TEST(RunRegistry, CancelAllCountsActiveRuns) {
  RunRegistration a("ca1"), b("ca2"), c("ca3");
  // Counted rather than assumed to be three, as other runs may be active.
  auto before = active_run_ids().size();
  EXPECT_EQ(cancel_all_runs(), before);
  for (auto s : {"ca1", "ca2", "ca3"}) EXPECT_TRUE(take_cancel_request(s));
}

TEST(RunRegistry, RegistrationEndsWhenRunThrows) {
  try {
    RunRegistration run("r3");
    ASSERT_TRUE(try_acquire_input("r3", is_run_active));
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(is_run_active("r3"));
  EXPECT_NE(input_holder(), std::optional<std::string>("r3"));
}

TEST(InputHold, TakeOverRules) {
  // Times are passed in, so nothing sleeps. The use at 1 s renews the hold: at 4 s it has been
  // idle for 3 s and is kept, at 5 s for 4 s and can be taken.
  auto t0 = HoldClock::now();
  RunRegistration a("h1"), b("h2");
  ASSERT_TRUE(try_acquire_input("h1", is_run_active, t0));
  EXPECT_TRUE(try_acquire_input("h1", is_run_active, t0 + 1s));
  EXPECT_FALSE(try_acquire_input("h2", is_run_active, t0 + 4s));  // 3 s after the last use
  EXPECT_TRUE(try_acquire_input("h2", is_run_active, t0 + 5s));
  EXPECT_EQ(input_holder(), "h2");
  unregister_run("h2");
  EXPECT_FALSE(input_holder().has_value());
  touch_input_hold("h1", t0 + 5s);
  EXPECT_TRUE(try_acquire_input("h1", is_run_active, t0 + 5s));
  register_run("h3");
  unregister_run("h1");
  EXPECT_TRUE(try_acquire_input("h3", is_run_active, t0 + 5s));  // holder ended
  unregister_run("h3");
}

TEST(InputHold, BrowserRunsGiveWayToWaitingLocalRuns) {
  add_hold_waiter();
  EXPECT_FALSE(try_acquire_input("browser:7", is_run_active));
  remove_hold_waiter();
  // The same call now succeeds, so the waiter alone caused the refusal.
  EXPECT_TRUE(try_acquire_input("browser:7", is_run_active));
  // This source was never registered, so no ending run would release the hold.
  release_input_hold("browser:7");
}

TEST(InputHold, Labels) {
  EXPECT_EQ(input_holder_label("copilot"), "the Navari");
  EXPECT_EQ(input_holder_label("browser:abc"), "a task from the browser agent");
  EXPECT_EQ(input_holder_label("main"), "your other task");
}

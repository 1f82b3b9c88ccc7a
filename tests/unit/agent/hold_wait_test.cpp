#include "agent/drive/hold_wait.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "input/input_hold.hpp"

using namespace trovik::agent;
using namespace trovik::input;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> heard;

class HoldWait : public ::testing::Test {
 protected:
  void SetUp() override {
    heard.clear();
    set_progress_listener([](const AgentProgress& p, void*) { heard.push_back(p.message); }, nullptr);
    register_run("holder");
    register_run("waiter");
    ASSERT_TRUE(try_acquire_input("holder", is_run_active));
  }
  void TearDown() override {
    set_progress_listener(nullptr, nullptr);
    take_cancel_request("waiter");
    unregister_run("holder");
    unregister_run("waiter");
  }
};

}  // namespace

TEST_F(HoldWait, WaitsUntilTheOtherRunLetsGo) {
  std::thread release([] {
    std::this_thread::sleep_for(300ms);
    release_input_hold("holder");
  });
  EXPECT_TRUE(wait_for_input_hold(nullptr, "waiter"));
  release.join();
  EXPECT_EQ(input_holder(), "waiter");
  EXPECT_EQ(heard, std::vector<std::string>{"Waiting for your other task to finish with the mouse and keyboard\u2026"});
}

TEST_F(HoldWait, CancelOrNinetySecondsEndTheWaitWithTheirTexts) {
  std::thread cancel([] {
    std::this_thread::sleep_for(200ms);
    cancel_agent_run("waiter");
  });
  auto stopped = wait_for_input_hold(nullptr, "waiter");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "Stopped.");
  cancel.join();
  EXPECT_TRUE(take_cancel_request("waiter"));  // still there for the loop

  auto t = std::chrono::steady_clock::now();
  HoldWaitClock clock{[&] { return t; }, [&](std::chrono::milliseconds d) {
                        t += d;
                        // The holder keeps using the pointer the whole time.
                        touch_input_hold("holder", t);
                      }};
  touch_input_hold("holder", t);
  auto busy = wait_for_input_hold(nullptr, "waiter", clock);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message.rfind("Another task kept the mouse and keyboard busy", 0), 0u);
}

// Tasks posted to the GUI thread: one that throws is logged under its name
// and the loop goes on; a thread waiting for one gets its exception.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "captured_stderr.hpp"
#include "runtime/runtime.hpp"

namespace trovik::runtime {
namespace {

using namespace std::chrono_literals;

// Serves the default main context on this thread until `done` or 10 s.
template <class F>
void serve_until(F done) {
  auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < give_up)
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
}

TEST(GuiTasks, AThrowingTaskIsLoggedAndTheNextOneStillRuns) {
  set_gui_thread();
  testing::CapturedStderr err;
  std::atomic<bool> next_ran{false};
  on_gui([] { throw std::runtime_error("no such window"); }, "placing the pill");
  on_gui([&] { next_ran = true; }, "the next task");
  serve_until([&] { return next_ran.load(); });
  EXPECT_TRUE(next_ran);
  EXPECT_EQ(err.lines(), std::vector<std::string>{"[gui] placing the pill failed: no such window"});
}

TEST(GuiTasks, TheWaitingThreadGetsTheTasksException) {
  set_gui_thread();
  testing::CapturedStderr err;
  std::atomic<bool> answered{false};
  std::string caught;
  std::thread waiter([&] {
    try {
      on_gui_wait([] { throw std::runtime_error("the clipboard went away"); }, "reading the clipboard");
      caught = "nothing";
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    answered = true;
  });
  serve_until([&] { return answered.load(); });
  waiter.join();
  EXPECT_EQ(caught, "the clipboard went away");
  EXPECT_EQ(err.lines(), std::vector<std::string>{"[gui] reading the clipboard failed: the clipboard went away"});
}

TEST(GuiTasks, OnTheGuiThreadItselfTheWaitRunsAtOnceAndThrowsToItsCaller) {
  set_gui_thread();
  bool ran = false;
  on_gui_wait([&] { ran = true; }, "at once");
  EXPECT_TRUE(ran);
  EXPECT_THROW(on_gui_wait([] { throw std::logic_error("x"); }, "at once"), std::logic_error);
}

}  // namespace
}  // namespace trovik::runtime

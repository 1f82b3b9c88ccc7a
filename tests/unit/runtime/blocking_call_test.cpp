// The automation check for blocking work: a child started or a store file
// touched on the task threads or the GUI thread is reported once armed;
// the same on the blocking pool, or before arming, is not.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "captured_stderr.hpp"
#include "runtime/runtime.hpp"
#include "store/store.hpp"
#include "util/blocking_call.hpp"
#include "util/spawn.hpp"

namespace trovik::runtime {
namespace {

void run_true() {
  util::SpawnRequest request;
  request.program = "true";
  ASSERT_TRUE(util::run_child(request).has_value());
}

TEST(BlockingCall, AChildOnTheTaskThreadsIsReportedOnceArmedAndNotOnTheBlockingPool) {
  testing::CapturedStderr err;
  run_on(spawn, [] { run_true(); }).get();
  EXPECT_TRUE(err.lines().empty()) << "not armed yet";
  util::arm_blocking_call_check();
  run_on(spawn_blocking, [] { run_true(); }).get();
  EXPECT_TRUE(err.lines().empty()) << "the blocking pool is where such work goes";
  EXPECT_TRUE(run_on(spawn, [] { return is_io_thread(); }).get());
  run_on(spawn, [] { run_true(); }).get();
  EXPECT_EQ(err.lines(), std::vector<std::string>{"[blocking-call] spawn_process true on the io thread"});
}

TEST(BlockingCall, AStoreFileOnTheGuiThreadIsReported) {
  auto dir = std::filesystem::temp_directory_path() / ("blocking-call-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  set_gui_thread();
  util::arm_blocking_call_check();
  testing::CapturedStderr err;
  store::write_file_atomic(dir / "window_prefs.json", "{}");
  EXPECT_EQ(store::read_file(dir / "window_prefs.json"), "{}");
  EXPECT_EQ(err.lines(), (std::vector<std::string>{"[blocking-call] store write window_prefs.json on the gui thread",
                                                   "[blocking-call] store read window_prefs.json on the gui thread"}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace trovik::runtime

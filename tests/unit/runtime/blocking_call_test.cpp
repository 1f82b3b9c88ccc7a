// The automation checks for blocking work: a child started, an HTTP
// exchange or a store file touched on the task threads or the GUI thread is
// reported once armed; the same on the blocking pool, or before arming, is
// not. And the task threads' stall watch.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "captured_stderr.hpp"
#include "net/http_client.hpp"
#include "runtime/io_stall.hpp"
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

// An HTTP exchange waits on the network: on a task thread it holds every
// socket that thread serves.
TEST(BlockingCall, AnHttpRequestOnTheTaskThreadsIsReported) {
  util::arm_blocking_call_check();
  net::HttpClient client;
  net::HttpRequest request;
  request.url = "http://127.0.0.1:1/";  // refused at once
  testing::CapturedStderr err;
  run_on(spawn_blocking, [&] { (void)client.send(request); }).get();
  EXPECT_TRUE(err.lines().empty());
  run_on(spawn, [&] { (void)client.send(request); }).get();
  EXPECT_EQ(err.lines(), std::vector<std::string>{"[blocking-call] http request on the io thread"});
}

// A tick of the task threads' watch that comes late because every task
// thread was busy is a stall, named once it is over.
TEST(IoStall, EveryTaskThreadHeldUpIsLogged) {
  EXPECT_EQ(io_stall_line(std::chrono::milliseconds(150)), "");
  EXPECT_EQ(io_stall_line(std::chrono::milliseconds(151)), "[io-stall] 151 ms with no task thread free");
  testing::CapturedStderr err;
  watch_io_stalls();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(err.lines().empty()) << "an idle pool ticks on time";
  std::vector<std::future<void>> held;
  for (std::size_t i = 0; i < io_thread_ids().size(); ++i)
    held.push_back(run_on(spawn, [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }));
  for (auto& h : held) h.get();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto lines = err.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[io-stall] ", 0), 0u) << lines[0];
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

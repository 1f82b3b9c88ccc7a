// Quitting while work of the runtime waits on the network, on a child of the
// app's or on its own timers: the shutdown wakes all of it and joins every
// thread at once, well before any time-out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "net/http_client.hpp"
#include "net/http_server.hpp"
#include "runtime/runtime.hpp"
#include "util/spawn.hpp"

namespace trovik::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Checks that blocked work ends promptly on a stop: first the runtime is shut down under two HTTP
// requests, a child process and a timer that re-arms itself, then a server is destroyed while its
// handler pauses. Each test uses poll_until to make sure the work is under way before it times the
// stop against five seconds. In the first test the blocking tasks record how they ended in a map
// under a mutex, which is read only after shut_down has returned.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  for (auto give_up = Clock::now() + limit; Clock::now() < give_up; std::this_thread::sleep_for(10ms))
    if (done()) return true;
  // One last look, so a condition that came true during the final sleep still counts.
  return done();
}

// Keeps a cancelled transfer apart from one that failed, so a time-out cannot pass for the
// expected "cancelled".
std::string transfer_end(const HttpResult& result) {
  auto* error = std::get_if<TransportError>(&result);
  if (!error) return "answered";
  return error->cancelled ? "cancelled" : "failed: " + error->message;
}

// Re-arms itself for ever, as the app's watchers do.
void tick_for_ever() {
  runtime::after(10ms, tick_for_ever);
}

TEST(QuitWithBlockingWork, EveryWaitEndsAndThePoolsAreJoined) {
  std::atomic<int> requests{0};
  HttpServer silent("127.0.0.1", 0, [&](ServerExchange& ex) {
    ++requests;
    ex.pause(60s);  // ends when the server stops, after the test
    ex.respond(200, "late", {});
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/slow";
  const auto ready = std::filesystem::temp_directory_path() / ("trovik-quit-" + std::to_string(::getpid()));
  // A file left by an earlier process with the same id would make the child seem started too soon.
  std::filesystem::remove(ready);
  HttpClient client;

  struct Case {
    const char* name;
    std::function<std::string()> wait;
    const char* ends;
  };
  const Case cases[] = {
      {"a request with no cancel of its own",
       [&] {
         HttpRequest req;
         req.url = url;
         req.total_timeout = 60s;
         return transfer_end(client.send(req));
       },
       "cancelled"},
      {"a streamed request whose own cancel never comes",
       [&] {
         HttpRequest req;
         req.url = url;
         req.total_timeout = 60s;
         req.cancel = runtime::CancelToken();
         return transfer_end(client.stream(req, [](std::string_view) { return true; }));
       },
       "cancelled"},
      {"a child that would run for a minute",
       [&] {
         util::SpawnRequest r;
         r.program = "/bin/sh";
         // The shell creates the file before exec, so its existence proves the child is running.
         // exec then puts sleep in the shell's own process, leaving no grandchild to outlive the
         // kill.
         r.args = {"-c", ": > '" + ready.string() + "'; exec sleep 60"};
         r.own_group = true;
         r.end_with_app = true;
         auto done = util::run_child(r);
         if (!done) return std::string("not started");
         // WTERMSIG means something only when WIFSIGNALED holds, so that is tested first.
         return std::string(WIFSIGNALED(done->wait_status) && WTERMSIG(done->wait_status) == SIGKILL ? "killed"
                                                                                                   : "exited");
       },
       "killed"},
  };

  std::mutex lock;
  std::map<std::string, std::string> ended;
  for (const auto& c : cases)
    runtime::spawn_blocking([&lock, &ended, &c] {
      // The wait runs before the lock is taken; holding the lock across it would make the three
      // waits run one after another.
      auto how = c.wait();
      std::lock_guard guard(lock);
      ended[c.name] = how;
    });
  runtime::spawn(tick_for_ever);
  // Two is the number of HTTP cases. Quitting before all three waits have begun would not show
  // that they are woken.
  ASSERT_TRUE(poll_until([&] { return requests.load() == 2 && std::filesystem::exists(ready); }));

  auto began = Clock::now();
  runtime::begin_quit();
  util::end_app_children();
  EXPECT_TRUE(runtime::shut_down(20s));
  // Stricter than the 20 s given to shut_down: a join that succeeds slowly fails here, far short
  // of the 60 s the waits would take.
  EXPECT_LT(Clock::now() - began, 5s);
  std::filesystem::remove(ready);

  // Joined: every wait has already told how it ended.
  std::lock_guard guard(lock);
  // A task that never reported yields an empty string here, which matches none of the expected
  // endings.
  for (const auto& c : cases) EXPECT_EQ(ended[c.name], c.ends) << c.name;
}

TEST(QuitWithTestServer, StopWakesAStuckHandlerAndJoinsItsThread) {
  std::atomic<bool> handler_started{false}, handler_done{false};
  auto server = std::make_unique<HttpServer>("127.0.0.1", 0, [&](ServerExchange& ex) {
    handler_started = true;
    ex.pause(60s);
    // Set right after the pause and before the answer, so the flag does not depend on whether a
    // response can still be sent.
    handler_done = true;
    ex.respond(200, "late", {});
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(server->port()) + "/";
  std::thread caller([&] {
    HttpClient client;
    HttpRequest req;
    req.url = url;
    req.total_timeout = 60s;
    client.send(req);
  });
  // Only a stop can end the handler's pause.
  ASSERT_TRUE(poll_until([&] { return handler_started.load(); }));

  auto began = Clock::now();
  // Destroying the server is the stop under test. The flag is read below without polling, so the
  // destructor itself must have waited for the handler.
  server.reset();
  EXPECT_LT(Clock::now() - began, 5s);
  EXPECT_TRUE(handler_done.load()) << "the stop returned before the connection's thread ended";
  caller.join();
}

}  // namespace
}  // namespace trovik::net

#include "runtime/io_stall.hpp"

#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>

#include "runtime/runtime.hpp"
#include "runtime/stall_clock.hpp"
#include "util/log.hpp"

namespace trovik::runtime {
namespace {

// Ticks run one after another (each arms the next), on any task thread.
struct IoWatch {
  std::shared_ptr<boost::asio::steady_timer> timer;
  std::chrono::steady_clock::time_point last_tick;
  struct Thread {
    int fd = -1;
    std::chrono::nanoseconds queued{};
  };
  std::map<pid_t, Thread> threads;

  // Reads every task thread's wait for a CPU; answers how much the thread
  // running this tick waited since the last one.
  std::chrono::nanoseconds queued_since_last() {
    for (pid_t tid : io_thread_ids())
      if (!threads.count(tid)) threads[tid] = {open_schedstat(tid), {}};
    std::chrono::nanoseconds mine{};
    const pid_t me = ::gettid();
    for (auto& [tid, t] : threads) {
      auto now = queued_time(t.fd);
      if (tid == me) mine = now - t.queued;
      t.queued = now;
    }
    return mine;
  }

  void arm() {
    timer = after(kStallTick, [this] { tick(); });
  }

  void tick() {
    if (quitting().cancelled()) return;
    auto now = std::chrono::steady_clock::now();
    auto line = io_stall_line(tick_lateness(now - last_tick, queued_since_last()));
    if (!line.empty()) util::log_line(line);
    last_tick = now;
    arm();
  }
};

}  // namespace

std::string io_stall_line(std::chrono::milliseconds late) {
  if (late <= kStallLimit) return {};
  return "[io-stall] " + std::to_string(late.count()) + " ms with no task thread free";
}

void watch_io_stalls() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  // Lives with the task threads, for the rest of the process.
  auto* watch = new IoWatch;
  spawn([watch] {
    watch->queued_since_last();
    watch->last_tick = std::chrono::steady_clock::now();
    watch->arm();
  });
}

}  // namespace trovik::runtime

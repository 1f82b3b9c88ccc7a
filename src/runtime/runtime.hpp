#pragma once
// The process-wide task runtime: an io_context run by a few threads for tasks
// and timers, and a separate pool for work that blocks (files, processes, HTTP).
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "runtime/cancel.hpp"

namespace trovik::runtime {

using Task = std::function<void()>;

// Created on first use, lives until the process ends.
boost::asio::io_context& io();

// Runs `task` on the task threads.
void spawn(Task task);
// Runs `task` on the blocking pool.
void spawn_blocking(Task task);
// Runs `task` on the blocking pool after every task posted with the same
// `key` before it has finished, and never beside one; tasks of other keys
// run beside it.
void spawn_serial(std::string_view key, Task task);

// Runs `task` on the bounded pool of fan-out parts, which a task of the
// blocking pool may wait for. A task never waits on another task of its own
// pool: code already on the blocking pool calls blocking work directly.
void spawn_fan_out(Task task);

// Runs `f` through `spawn` (one of the above) and returns its result as a future.
template <class F>
auto run_on(void (*spawn)(Task), F&& f) -> std::future<decltype(f())> {
  using R = decltype(f());
  auto job = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
  auto result = job->get_future();
  spawn([job] { (*job)(); });
  return result;
}

// Calls `task` once after `delay` on the task threads, unless the returned
// timer is cancelled first.
std::shared_ptr<boost::asio::steady_timer> after(std::chrono::milliseconds delay, Task task);

// Runs `task` on the GUI (GLib main) thread; from the GUI thread itself it is
// still queued, never run re-entrantly. `what` names it in a stall line and
// in the line logged when it throws: what it throws is logged and goes no
// further, since nothing waits for it.
void on_gui(Task task, std::string_view what);
// Runs `task` on the GUI thread and waits for it; runs at once when already
// there. What the task throws is thrown here, in the waiting thread.
void on_gui_wait(const Task& task, std::string_view what);
bool is_gui_thread();
// One of the task threads, which serve the sockets and timers: no blocking work here.
bool is_io_thread();
// The kernel's ids of the task threads that have started.
std::vector<pid_t> io_thread_ids();

// Cancelled once quitting begins; every HTTP transfer ends on it.
const CancelToken& quitting();
void begin_quit();
// Begins quitting, then joins the task threads and waits for both pools to
// finish their work, at most `patience`; false when time ran out and work
// is still running (the caller then ends the process without unwinding).
// On the GUI thread, what tasks post to it still runs meanwhile.
bool shut_down(std::chrono::milliseconds patience);
// On the GUI thread: runs what is posted to it until `done` (checked after
// each wake; whoever makes it true calls wake_gui) or `give_up`.
void serve_gui_until(const std::function<bool()>& done, std::chrono::steady_clock::time_point give_up);
void wake_gui();
// Marks the calling thread as the GUI thread (start-up does this once).
void set_gui_thread();

}  // namespace trovik::runtime

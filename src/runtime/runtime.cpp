#include "runtime/runtime.hpp"

#include <glib.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/gui_busy.hpp"
#include "util/blocking_call.hpp"
#include "util/log.hpp"

namespace trovik::runtime {
namespace {

struct Runtime {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
  std::vector<std::thread> threads;
  std::mutex tids_lock;
  std::vector<pid_t> tids;  // the task threads' kernel ids, for their stall watch
  // Blocking work may wait on the network for a minute; keep plenty of threads.
  boost::asio::thread_pool blocking{64};
  // Blocking work that must run one at a time, in the order it was posted,
  // one strand per key; made on first use and kept.
  using Strand = boost::asio::strand<boost::asio::thread_pool::executor_type>;
  std::mutex strands_lock;
  std::map<std::string, Strand, std::less<>> strands;

  Strand& strand(std::string_view key) {
    std::lock_guard lock(strands_lock);
    auto it = strands.find(key);
    if (it == strands.end()) it = strands.emplace(std::string(key), boost::asio::make_strand(blocking)).first;
    return it->second;
  }
  // The parts of a fan-out, which their caller waits for on the blocking
  // pool: never queued behind that pool's own work.
  boost::asio::thread_pool fan_out{16};

  // Cancelled when quitting begins: transfers and waits in flight end at once.
  CancelToken quitting;

  Runtime() {
    unsigned n = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < n; ++i)
      threads.emplace_back([this] {
        util::mark_this_thread(util::ThreadKind::io);
        {
          std::lock_guard lock(tids_lock);
          tids.push_back(::gettid());
        }
        io.run();
      });
  }

  // Lets both pools finish what they hold (with the task threads still
  // serving what that work waits on), then joins the task threads, whose
  // timers would go on for ever.
  void join_all() {
    blocking.join();
    fan_out.join();
    guard.reset();
    io.stop();
    for (auto& t : threads) t.join();
  }
};

Runtime& rt() {
  // Never destroyed: shut_down joins its threads, and a task left over after
  // a shutdown that ran out of patience may still use it.
  static Runtime* instance = new Runtime();
  return *instance;
}

std::thread::id gui_thread_id;

}  // namespace

boost::asio::io_context& io() { return rt().io; }

void spawn(Task task) { boost::asio::post(rt().io, std::move(task)); }

void spawn_blocking(Task task) { boost::asio::post(rt().blocking, std::move(task)); }

void spawn_serial(std::string_view key, Task task) { boost::asio::post(rt().strand(key), std::move(task)); }

void spawn_fan_out(Task task) { boost::asio::post(rt().fan_out, std::move(task)); }

std::shared_ptr<boost::asio::steady_timer> after(std::chrono::milliseconds delay, Task task) {
  auto timer = std::make_shared<boost::asio::steady_timer>(rt().io, delay);
  timer->async_wait([timer, task = std::move(task)](const boost::system::error_code& ec) {
    if (!ec) task();
  });
  return timer;
}

namespace {

struct GuiTask {
  Task task;
  std::string what;
};

// Runs a task of the GUI thread under its name; what it throws is logged
// and handed back, never left to unwind into GLib's frames.
std::exception_ptr run_named(const Task& task, std::string_view what) {
  GuiBusy busy(what);
  try {
    task();
    return nullptr;
  } catch (const std::exception& e) {
    util::log_warn("gui", std::string(what) + " failed: " + e.what());
    return std::current_exception();
  } catch (...) {
    util::log_warn("gui", std::string(what) + " failed");
    return std::current_exception();
  }
}

}  // namespace

void on_gui(Task task, std::string_view what) {
  auto* boxed = new GuiTask{std::move(task), std::string(what)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<GuiTask*>(data);
        run_named(t->task, t->what);
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<GuiTask*>(data); });
}

void on_gui_wait(const Task& task, std::string_view what) {
  if (is_gui_thread()) {
    GuiBusy busy(what);
    task();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr failure;
  on_gui(
      [&] {
        auto thrown = run_named(task, what);
        std::lock_guard lock(m);
        failure = thrown;
        done = true;
        cv.notify_one();
      },
      what);
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
  if (failure) std::rethrow_exception(failure);
}

const CancelToken& quitting() { return rt().quitting; }

void begin_quit() { rt().quitting.cancel(); }

bool shut_down(std::chrono::milliseconds patience) {
  begin_quit();
  struct Joined {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<bool> done{false};
  };
  auto joined = std::make_shared<Joined>();
  std::thread joiner([joined] {
    rt().join_all();
    {
      std::lock_guard lock(joined->m);
      joined->done.store(true);
    }
    joined->cv.notify_all();
    wake_gui();
  });
  const auto give_up = std::chrono::steady_clock::now() + patience;
  if (is_gui_thread()) {
    serve_gui_until([&] { return joined->done.load(); }, give_up);
  } else {
    std::unique_lock lock(joined->m);
    joined->cv.wait_until(lock, give_up, [&] { return joined->done.load(); });
  }
  if (!joined->done.load()) {
    joiner.detach();  // the caller ends the process at once
    return false;
  }
  joiner.join();
  return true;
}

void serve_gui_until(const std::function<bool()>& done, std::chrono::steady_clock::time_point give_up) {
  // Wakes the loop now and then, so that the time limit is seen.
  guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < give_up) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
}

void wake_gui() { g_main_context_wakeup(nullptr); }

bool is_gui_thread() { return std::this_thread::get_id() == gui_thread_id; }

bool is_io_thread() { return util::this_thread_kind() == util::ThreadKind::io; }

std::vector<pid_t> io_thread_ids() {
  std::lock_guard lock(rt().tids_lock);
  return rt().tids;
}

void set_gui_thread() {
  gui_thread_id = std::this_thread::get_id();
  util::mark_this_thread(util::ThreadKind::gui);
}

}  // namespace trovik::runtime

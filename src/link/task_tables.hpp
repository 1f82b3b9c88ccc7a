#pragma once
// The three tables through which a task handed to the browser meets its
// outcome: the pending entries, the waiting ends of their one-shot
// channels, and the times they were sent. Each has its own lock; no code
// holds two of them (or one of them and the task list's) at once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "link/link_tasks.hpp"
#include "nolari_files/browser_files.hpp"
#include "util/error.hpp"

namespace trovik::link {

// What a task handed to the browser sends its waiter: the result text with
// its file blocks already found, or the error text.
using BrowserOutcome = util::Result<nolari_files::BrowserText>;

namespace detail {
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<BrowserOutcome> outcome;
  bool closed = false;  // the sending end went without an outcome
};
}  // namespace detail

// The sending end of a task's one-shot outcome channel. Dropping it unsent
// closes the channel.
class OutcomeSender {
 public:
  explicit OutcomeSender(std::shared_ptr<detail::Channel> c) : channel_(std::move(c)) {}
  OutcomeSender(OutcomeSender&&) = default;
  OutcomeSender& operator=(OutcomeSender&&) = default;
  ~OutcomeSender();
  // Sends once; a receiver that has gone does not mind.
  void send(BrowserOutcome outcome);

 private:
  std::shared_ptr<detail::Channel> channel_;
};

struct ChannelClosed {};
struct WaitTimedOut {};
using WaitResult = std::variant<BrowserOutcome, ChannelClosed, WaitTimedOut>;

class OutcomeReceiver {
 public:
  explicit OutcomeReceiver(std::shared_ptr<detail::Channel> c) : channel_(std::move(c)) {}
  // An outcome already there is taken even with a zero wait.
  WaitResult wait_for(std::chrono::milliseconds wait);

 private:
  std::shared_ptr<detail::Channel> channel_;
};

std::pair<OutcomeSender, OutcomeReceiver> make_outcome_channel();

struct PendingBrowserTask {
  std::optional<OutcomeSender> waiter;
  std::string source;  // the run that delegated the task
  std::uint64_t conn = 0;
};

// A map from task id behind its own lock.
template <class V>
class TaskTable {
 public:
  // An entry already under the id is replaced.
  void put(const std::string& id, V value) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(id, std::move(value));
  }
  std::optional<V> take(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    V v = std::move(it->second);
    entries_.erase(it);
    return v;
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  // Runs f(map&) under the lock; f must not take another lock.
  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(entries_);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, V> entries_;
};

TaskTable<PendingBrowserTask>& pending_tasks();
TaskTable<OutcomeReceiver>& task_waiters();
TaskTable<std::chrono::steady_clock::time_point>& task_sent_at();

std::optional<PendingBrowserTask> take_pending_task(const std::string& id);
std::optional<std::string> find_pending_source(const std::string& id);
// The ids of the pending tasks delegated by one run.
std::vector<std::string> pending_ids_of_source(const std::string& source);

}  // namespace trovik::link

/*
 * Passes the outcome of a browser task from the code that gets it to the code that waits for it,
 * through a shared channel guarded by a mutex and a condition variable. Sender and receiver share
 * ownership of the channel, so either may go first. The tables are function-local statics, built
 * on first use and shared by the whole process.
 */
#include "link/task_tables.hpp"

namespace trovik::link {

OutcomeSender::~OutcomeSender() {
  // A sender that was moved from or has already sent holds no channel, so just an unsent one goes
  // on to close it.
  if (!channel_) return;
  std::lock_guard lock(channel_->mutex);
  if (!channel_->outcome) channel_->closed = true;
  channel_->ready.notify_all();
}

void OutcomeSender::send(BrowserOutcome outcome) {
  if (!channel_) return;
  {
    std::lock_guard lock(channel_->mutex);
    if (!channel_->outcome && !channel_->closed) channel_->outcome = std::move(outcome);
    channel_->ready.notify_all();
  }
  channel_.reset();
}

WaitResult OutcomeReceiver::wait_for(std::chrono::milliseconds wait) {
  std::unique_lock lock(channel_->mutex);
  // The predicate keeps a spurious wakeup from ending the wait before there is an outcome or a
  // close.
  channel_->ready.wait_for(lock, wait, [&] { return channel_->outcome || channel_->closed; });
  if (channel_->outcome) return std::move(*channel_->outcome);  // one receiver, one wait
  if (channel_->closed) return ChannelClosed{};
  return WaitTimedOut{};
}

std::pair<OutcomeSender, OutcomeReceiver> make_outcome_channel() {
  auto c = std::make_shared<detail::Channel>();
  return {OutcomeSender(c), OutcomeReceiver(c)};
}

TaskTable<PendingBrowserTask>& pending_tasks() {
  static TaskTable<PendingBrowserTask> t;
  return t;
}

TaskTable<OutcomeReceiver>& task_waiters() {
  static TaskTable<OutcomeReceiver> t;
  return t;
}

TaskTable<std::chrono::steady_clock::time_point>& task_sent_at() {
  static TaskTable<std::chrono::steady_clock::time_point> t;
  return t;
}

std::optional<PendingBrowserTask> take_pending_task(const std::string& id) { return pending_tasks().take(id); }

std::optional<std::string> find_pending_source(const std::string& id) {
  return pending_tasks().with([&](auto& m) -> std::optional<std::string> {
    // The source is copied while the lock is held, since the entry may be taken as soon as it is
    // released.
    auto it = m.find(id);
    if (it == m.end()) return std::nullopt;
    return it->second.source;
  });
}

std::vector<std::string> pending_ids_of_source(const std::string& source) {
  return pending_tasks().with([&](auto& m) {
    std::vector<std::string> ids;
    for (const auto& [id, task] : m)
      if (task.source == source) ids.push_back(id);
    return ids;
  });
}

}  // namespace trovik::link

/*
 * Messages pass through one mutex-guarded deque with a running byte total, which push raises, pop
 * lowers, and overflow and close reset. Closing is final, as nothing here reopens the queue. The
 * wake callback is copied under the lock but run after it, so it may call pop itself without
 * deadlock.
 */
#include "bridge/outbox.hpp"

namespace trovik::bridge {

bool Outbox::push(std::string message) {
  std::function<void()> wake;
  bool queued = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    // With a bound of 10 and 8 bytes waiting, a 3-byte message makes 11, so the queue closes and
    // drops the waiting ones too.
    if (!queue_.empty() && queued_bytes_ + message.size() > max_queued_) {
      closed_ = overflowed_ = true;
      queue_.clear();
      queued_bytes_ = 0;
    } else {
      queued_bytes_ += message.size();
      queue_.push_back(std::move(message));
      queued = true;
    }
    wake = wake_;
  }
  if (wake) wake();
  return queued;
}

std::optional<std::string> Outbox::pop() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  auto m = std::move(queue_.front());
  queue_.pop_front();
  queued_bytes_ -= m.size();
  return m;
}

void Outbox::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
  queued_bytes_ = 0;
  wake_ = nullptr;
}

bool Outbox::overflowed() {
  std::lock_guard lock(mutex_);
  return overflowed_;
}

void Outbox::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

}  // namespace trovik::bridge

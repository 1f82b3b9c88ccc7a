#include "bridge/outbox.hpp"

namespace trovik::bridge {

bool Outbox::push(std::string message) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(message));
    wake = wake_;
  }
  if (wake) wake();
  return true;
}

std::optional<std::string> Outbox::pop() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  auto m = std::move(queue_.front());
  queue_.pop_front();
  return m;
}

void Outbox::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
  wake_ = nullptr;
}

void Outbox::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

}  // namespace trovik::bridge

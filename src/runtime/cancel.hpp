#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace trovik::runtime {

// A shared flag that work polls or waits on; cancelling wakes every waiter and
// runs the registered callbacks once.
class CancelToken {
 public:
  CancelToken() : state_(std::make_shared<State>()) {}

  void cancel() const {
    std::vector<std::function<void()>> callbacks;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->cancelled.exchange(true)) return;
      callbacks.swap(state_->callbacks);
    }
    state_->cv.notify_all();
    for (auto& cb : callbacks) cb();
  }
  bool cancelled() const { return state_->cancelled.load(); }

  // Runs `cb` on cancellation (at once when already cancelled).
  void on_cancel(std::function<void()> cb) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->cancelled) {
        state_->callbacks.push_back(std::move(cb));
        return;
      }
    }
    cb();
  }

  // Sleeps up to `d`; returns true when woken by cancellation.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> d) const {
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, d, [&] { return state_->cancelled.load(); });
  }

 private:
  struct State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::function<void()>> callbacks;
  };
  std::shared_ptr<State> state_;
};

}  // namespace trovik::runtime

#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace trovik::runtime {

// A shared flag that work polls or waits on; cancelling wakes every waiter and
// runs the registered callbacks once.
class CancelToken {
 public:
  CancelToken() : state_(std::make_shared<State>()) {}

  void cancel() const {
    std::map<std::uint64_t, std::function<void()>> callbacks;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->cancelled.exchange(true)) return;
      callbacks.swap(state_->callbacks);
    }
    state_->cv.notify_all();
    for (auto& [id, cb] : callbacks) cb();
  }
  bool cancelled() const { return state_->cancelled.load(); }

  // Runs `cb` on cancellation (at once when already cancelled); the answer
  // lets `forget` drop it when the work it wakes has ended first.
  std::uint64_t on_cancel(std::function<void()> cb) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->cancelled) {
        auto id = ++state_->last_id;
        state_->callbacks.emplace(id, std::move(cb));
        return id;
      }
    }
    cb();
    return 0;
  }
  // Drops a callback that has not started; one already running finishes.
  void forget(std::uint64_t id) const {
    std::lock_guard lock(state_->mutex);
    state_->callbacks.erase(id);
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
    std::map<std::uint64_t, std::function<void()>> callbacks;
    std::uint64_t last_id = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace trovik::runtime

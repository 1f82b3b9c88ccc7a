#pragma once
// At most one call a period: a request within the period of the last call
// is answered by one call at the period's end, so what that call reads then
// is the latest. For events whose payload is a snapshot nothing is lost.
#include <chrono>
#include <functional>
#include <memory>

namespace trovik::bridge {

class Coalescer {
 public:
  using Clock = std::chrono::steady_clock;
  // Calls the task once after the delay, on any thread.
  using Schedule = std::function<void(Clock::duration, std::function<void()>)>;

  Coalescer(Clock::duration period, std::function<void()> call, Schedule schedule,
            std::function<Clock::time_point()> now = Clock::now);

  // From any thread; the call runs on this thread or on the scheduled one.
  void request();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace trovik::bridge

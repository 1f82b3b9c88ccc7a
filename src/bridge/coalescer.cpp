/*
 * Calls at once when a period has passed since the last call, else schedules one call that answers
 * all requests made until it fires.
 */
#include "bridge/coalescer.hpp"

#include <mutex>
#include <optional>

namespace trovik::bridge {

struct Coalescer::State {
  Clock::duration period;
  std::function<void()> call;
  Schedule schedule;
  std::function<Clock::time_point()> now;
  std::mutex mutex;
  std::optional<Clock::time_point> last_call;
  bool scheduled = false;
};

Coalescer::Coalescer(Clock::duration period, std::function<void()> call, Schedule schedule,
                     std::function<Clock::time_point()> now)
    : state_(std::make_shared<State>()) {
  state_->period = period;
  state_->call = std::move(call);
  state_->schedule = std::move(schedule);
  state_->now = std::move(now);
}

void Coalescer::request() {
  auto& s = *state_;
  Clock::duration wait{};
  {
    std::lock_guard lock(s.mutex);
    if (s.scheduled) return;
    auto now = s.now();
    if (!s.last_call || now - *s.last_call >= s.period) {
      s.last_call = now;
    } else {
      s.scheduled = true;
      // With a 250 ms period and a last call at 1000 ms, a request at 1100 waits 150.
      wait = *s.last_call + s.period - now;
    }
  }
  if (wait == Clock::duration{}) return s.call();
  // The lambda shares the state, so it outlives the Coalescer. The call runs unlocked and may
  // itself request again.
  s.schedule(wait, [state = state_] {
    {
      std::lock_guard lock(state->mutex);
      state->scheduled = false;
      state->last_call = state->now();
    }
    state->call();
  });
}

}  // namespace trovik::bridge

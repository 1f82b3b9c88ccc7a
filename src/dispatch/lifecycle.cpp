/*
 * Keeps the window-effects callback and the exit steps behind one mutex. Callbacks are copied
 * under the lock and called after its release, so they may call these functions without deadlock.
 */
#include "dispatch/lifecycle.hpp"

#include <mutex>
#include <vector>

namespace trovik::lifecycle {
namespace {

std::mutex lock;
std::function<void(platform::Window&)> effects;
std::vector<std::function<void()>> exit_steps;

}  // namespace

void set_window_effects(std::function<void(platform::Window&)> apply) {
  std::lock_guard l(lock);
  effects = std::move(apply);
}

void apply_window_effects(platform::Window& w) {
  std::function<void(platform::Window&)> apply;
  {
    std::lock_guard l(lock);
    apply = effects;
  }
  if (apply) apply(w);
}

void add_exit_step(std::function<void()> step) {
  std::lock_guard l(lock);
  exit_steps.push_back(std::move(step));
}

void run_exit_steps() {
  std::vector<std::function<void()>> steps;
  {
    std::lock_guard l(lock);
    // A step added while these run is not in this copy and does not run in this pass.
    steps = exit_steps;
  }
  for (auto& step : steps) step();
}

std::shared_ptr<runtime::ThreadGroup> thread_group_stopped_at_exit() {
  auto group = std::make_shared<runtime::ThreadGroup>();
  // The captured pointer keeps the group alive for the exit step.
  add_exit_step([group] { group->stop_and_join(); });
  return group;
}

}  // namespace trovik::lifecycle

#pragma once
// Slots that later modules fill: what runs on focus and at exit.
#include <functional>
#include <memory>

#include "runtime/thread_group.hpp"

namespace trovik::platform {
class Window;
}

namespace trovik::lifecycle {

// Re-applies a window's effects (glass regions, screen-share protection).
void set_window_effects(std::function<void(platform::Window&)> apply);
void apply_window_effects(platform::Window& w);

// Steps run, in the order added, when the event loop ends.
void add_exit_step(std::function<void()> step);
void run_exit_steps();
// A new group for a module's threads, stopped and joined by an exit step
// added now.
std::shared_ptr<runtime::ThreadGroup> thread_group_stopped_at_exit();

}  // namespace trovik::lifecycle

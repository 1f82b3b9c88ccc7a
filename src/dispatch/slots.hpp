#pragma once
// Entry points of later subsystems that the shell calls (the overlay, the
// meeting copilot, the writing checker). Each module fills its slot when it
// starts; an empty slot does nothing.
#include <functional>
#include <string>

#include "platform/app.hpp"

namespace trovik::slots {

struct Slots {
  std::function<void(platform::App&)> trigger_ask_task;        // ask at the cursor
  std::function<void(platform::App&)> toggle_ai_active_state;  // the overlay switch
  std::function<void(platform::App&)> show_copilot_bar;
  std::function<void(platform::App&)> run_copilot_bar_thread;  // the bar's "move" keys
  std::function<bool()> is_meeting_active;
  std::function<std::string()> active_window_title;
  std::function<void(platform::App&, std::string title)> scrivo_capture;
  std::function<void()> cancel_all_runs;  // the banner's Escape
};

// The slots, read and filled under a lock.
Slots get();
void set(const std::function<void(Slots&)>& fill);

}  // namespace trovik::slots

#pragma once
// The copilot bar: shown on top, placed once per process at the top centre
// of the pointer's monitor, hidden from screen sharing when the user asks,
// and moved in steps by Ctrl+Alt+Shift with the arrows while it is visible.
#include "platform/app.hpp"

namespace trovik::copilot {

void show_copilot_bar(platform::App& app);
void hide_copilot_bar(platform::App& app);
// Registers the move keys while the bar is visible, releases them when not.
void run_copilot_bar_thread(platform::App& app);
// The bar's commands and the agent runs started from it.
void register_copilot_commands();
// The "copilot-foreground" thread: it records no foreground application on
// this desktop, so it only sleeps, until quitting stops it.
void spawn_copilot_foreground_thread();

}  // namespace trovik::copilot

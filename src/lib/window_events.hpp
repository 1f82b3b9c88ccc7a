#pragma once
#include "platform/app.hpp"

namespace trovik {

// Closing only hides a window (the main window is minimised instead while no
// tray icon is shown); gaining focus re-applies its effects.
void handle_window_event(platform::Window& window, platform::WindowEvent event);

}  // namespace trovik

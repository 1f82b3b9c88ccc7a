#include "lib/window_events.hpp"

#include "dispatch/lifecycle.hpp"
#include "lib/tray_menu.hpp"
#include "platform/window.hpp"

namespace trovik {

void handle_window_event(platform::Window& window, platform::WindowEvent event) {
  switch (event) {
    case platform::WindowEvent::CloseRequested:
      // Without a tray icon a hidden main window could not be found again.
      if (window.label() == "main" && !tray_has_host())
        window.minimize();
      else
        window.hide();
      break;
    case platform::WindowEvent::FocusGained:
      lifecycle::apply_window_effects(window);
      break;
    case platform::WindowEvent::FocusLost:
      break;
  }
}

}  // namespace trovik

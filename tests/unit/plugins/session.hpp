#pragma once
// A test process's own X server and session bus, so tests run in parallel
// and never touch the developer's desktop.
#include <chrono>
#include <functional>
#include <string>

namespace trovik::testing {

// Starts Xvfb once per process and points DISPLAY at it.
const std::string& own_display();
// Starts a private session bus once per process and points
// DBUS_SESSION_BUS_ADDRESS at it; also gives the process its own XDG_RUNTIME_DIR.
const std::string& own_session_bus();

// Runs the GLib default main context until `done` holds or time runs out.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
void pump_for(std::chrono::milliseconds time);

// A fresh folder under the system's temporary folder.
std::string temp_dir();

}  // namespace trovik::testing

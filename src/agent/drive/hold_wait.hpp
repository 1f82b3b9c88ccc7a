#pragma once
// A screen action waits here until its run holds the mouse and keyboard.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "agent/drive/drive_types.hpp"
#include "util/error.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::agent {

// Tools that drive the pointer, the keyboard or the focused window.
bool drives_screen(const std::string& tool);

struct HoldWaitClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  Sleeper sleep = real_sleep;
};

// Once the hold is the run's; else the text the call answers with (a cancel
// of the run, or another run keeping the hold for 90 seconds).
util::Result<> wait_for_input_hold(platform::App* app, const std::string& source,
                                  const HoldWaitClock& clock = {});

}  // namespace trovik::agent

#pragma once
// Window operations requested from any thread run on the GUI thread.
#include <functional>
#include <string>

#include "platform/app.hpp"
#include "platform/window.hpp"

namespace trovik {

// Runs `op` on the window of that label (now when on the GUI thread, else
// queued there); a missing window is skipped.
void on_window(platform::App& app, const std::string& label, std::function<void(platform::Window&)> op);

// Unminimize, show and focus "main".
void reveal_main_window(platform::App& app);

}  // namespace trovik

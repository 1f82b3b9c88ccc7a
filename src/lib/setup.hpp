#pragma once
#include "platform/app.hpp"
#include "runtime/thread_group.hpp"

namespace trovik {

// The set-up step: runs once when the event loop is ready. Throws when the
// tray cannot be made.
void setup_app(platform::App& app);
// The threads the set-up and the shortcut handlers start beside the
// windows; quitting stops and joins them.
runtime::ThreadGroup& app_threads();

}  // namespace trovik

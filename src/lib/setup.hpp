#pragma once
#include "platform/app.hpp"

namespace trovik {

// The set-up step: runs once when the event loop is ready. Throws when the
// tray cannot be made.
void setup_app(platform::App& app);

}  // namespace trovik

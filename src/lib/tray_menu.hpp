#pragma once
#include "platform/app.hpp"

namespace trovik {

// Builds the tray menu and icon; throws when an item, the image or the icon
// cannot be made.
void build_tray(platform::App& app);

}  // namespace trovik

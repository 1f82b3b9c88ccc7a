#pragma once
#include "platform/app.hpp"

namespace trovik {

// Builds the tray menu and icon; throws when an item, the image or the icon
// cannot be made.
void build_tray(platform::App& app);

// Whether a tray host shows the icon now; false until one has taken it.
bool tray_has_host();

}  // namespace trovik

#pragma once
#include "dispatch/events.hpp"
#include "platform/app.hpp"

namespace trovik {

// Whether a tray host now shows the icon.
inline const dispatch::Event<bool> kTrayHost{"tray-host"};

// Builds the tray menu and icon; throws when an item, the image or the icon
// cannot be made.
void build_tray(platform::App& app);

// Whether a tray host shows the icon now; false until one has taken it.
bool tray_has_host();

}  // namespace trovik

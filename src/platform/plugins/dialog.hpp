#pragma once
// The "dialog" plugin: `open` and `save` file choosers. Each answers the
// chosen path (a list of them for `multiple`), or null when cancelled.
#include <memory>

#include "platform/app.hpp"

namespace trovik::platform {

std::unique_ptr<Plugin> dialog_plugin();

namespace dialog {
// A glob matching `extension` in any letter case: "png" -> "*.[pP][nN][gG]".
std::string extension_pattern(const std::string& extension);
}  // namespace dialog

}  // namespace trovik::platform

#pragma once
#include <memory>
#include <vector>

#include "platform/app.hpp"

namespace trovik::platform {

// The framework's built-in plugins: app, event, window and webview.
std::vector<std::unique_ptr<Plugin>> core_plugins();

}  // namespace trovik::platform

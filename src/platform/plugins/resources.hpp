#pragma once
#include <memory>

#include "platform/app.hpp"

namespace trovik::platform {

// "plugin:resources|close": pages release what a plugin handed them by id
// (for now the updater's pending updates).
std::unique_ptr<Plugin> resources_plugin();

}  // namespace trovik::platform

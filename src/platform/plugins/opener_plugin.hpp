#pragma once
// The "opener" plugin: `open_url` for mailto:, tel:, http:// and https://
// URLs only, and `reveal_item_in_dir` through the file manager.
#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace trovik::platform {

std::unique_ptr<Plugin> opener_plugin();

namespace opener {
// Whether open_url may hand `url` on.
bool url_allowed(const std::string& url);
// Shows `paths` (absolute, existing) selected in the file manager through
// org.freedesktop.FileManager1 on `bus`; when no file manager answers, opens
// the folders holding them. Returns the error text, "" on success. Blocks.
std::string reveal(GDBusConnection* bus, const std::vector<std::string>& paths);
}  // namespace opener

}  // namespace trovik::platform

#pragma once
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/config.hpp"

namespace trovik::platform {

class App;

// Registers our page scheme (secure, CORS-enabled) and starts the local-file server.
void register_schemes(App& app, WebKitWebContext* context);

// The decompressed bytes of an embedded asset, or nullopt when it cannot be read.
std::optional<std::string> decompress(const Asset& asset);

}  // namespace trovik::platform

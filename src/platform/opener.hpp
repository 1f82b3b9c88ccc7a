#pragma once
#include <string>

namespace trovik::platform {

// Hands `uri` to the desktop's default application. Returns an error text,
// empty on success.
std::string open_with_default_app(const std::string& uri);

}  // namespace trovik::platform

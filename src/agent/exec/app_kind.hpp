#pragma once
// The coarse kind of application a process is, from its process name.
#include <string>
#include <string_view>

namespace trovik::agent {

// "browser", "office", "editor", "terminal" or "other"; whole-name matches
// after lower-casing.
std::string classify_app_kind(std::string_view process);

}  // namespace trovik::agent

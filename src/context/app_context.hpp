#pragma once
#include "platform/config.hpp"

namespace trovik::context {

inline constexpr const char* kProductName = "Nolari Zuvavez";
inline constexpr const char* kVersion = "0.2.26";
inline constexpr const char* kIdentifier = "com.calvex.trovik";

// The whole application context: identity, windows, permissions, assets.
platform::Context generate_context();

// The framework commands every window may call.
platform::Permissions window_permissions();

}  // namespace trovik::context

#pragma once
// The embedded interface files (generated at build time).
#include <span>
#include <string_view>

#include "platform/config.hpp"

namespace trovik::context {

std::span<const platform::Asset> assets();
// Exact-key lookup; nullptr for a key that is not in the table.
const platform::Asset* find_asset(std::string_view key);

}  // namespace trovik::context

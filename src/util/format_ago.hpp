#pragma once
// How long ago a moment was, in a few words.
#include <cstdint>
#include <optional>
#include <string>

namespace trovik::util {

// "never", "{}s ago" (under 90 s), "{} min ago" (under 90 min), "{} h ago"
// (under 48 h), "{} days ago"; a moment in the future is "0s ago".
std::string format_ago(std::optional<std::int64_t> at_ms, std::int64_t now_ms);

}  // namespace trovik::util

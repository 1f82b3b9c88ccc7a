#pragma once
// How long ago a time was, in the short form the agent's texts use.
#include <cstdint>
#include <optional>
#include <string>

namespace trovik::util {

// "never" without a time; else "{}s ago", "{} min ago", "{} h ago" or
// "{} days ago" for the age at `now_ms` (a time in the future is 0 s ago).
std::string format_ago(std::optional<std::int64_t> at_ms, std::int64_t now_ms);

}  // namespace trovik::util

/*
 * Words an age in the unit picked by the first limit it stays under, rounding down.
 */
#include "util/format_ago.hpp"

namespace trovik::util {

std::string format_ago(std::optional<std::int64_t> at_ms, std::int64_t now_ms) {
  if (!at_ms) return "never";
  std::int64_t d = now_ms - *at_ms;
  std::int64_t s = d > 0 ? d / 1000 : 0;
  // 89,999 ms gives "89s ago" and 90,000 ms "1 min ago".
  if (d < 90'000) return std::to_string(s) + "s ago";
  if (d < 5'400'000) return std::to_string(s / 60) + " min ago";
  if (d < 172'800'000) return std::to_string(s / 3600) + " h ago";
  return std::to_string(s / 86400) + " days ago";
}

}  // namespace trovik::util

#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace trovik::util {

// Every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" as %XX (upper-case hex).
std::string url_encode_component(std::string_view text);
// One URL path segment: everything but unreserved characters is %XX, so a
// "/" or ".." inside stays within the segment.
std::string encode_path_segment(std::string_view text);
// A query value in application/x-www-form-urlencoded form (space as "+").
std::string encode_query_value(std::string_view text);
// %XX escapes undone; nullopt for a malformed escape or a NUL.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace trovik::util

#pragma once
// Whole JSON texts read by simdjson into nlohmann values: a text that holds
// a large string (a picture, a file in Base64) is read in a fraction of the
// time nlohmann's own parser takes.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace trovik::util {

// Nullopt when the text is not well-formed JSON (invalid UTF-8 and lone
// surrogates included). A repeated member keeps its last value, as
// JSON.parse does; `repeated_key`, when given, is set when any object of
// the text repeats a key.
std::optional<nlohmann::json> parse_json_fast(std::string_view text, bool* repeated_key = nullptr);

}  // namespace trovik::util

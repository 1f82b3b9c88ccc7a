#pragma once
// JSON read from another program: the same as json::parse without
// exceptions, except that a text nesting more than kMaxJsonDepth arrays
// and objects counts as invalid. Copying, writing or comparing a value
// recurses once per level, so a deeply nested text from a peer could end
// the process long after it was read.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace trovik::util {

inline constexpr int kMaxJsonDepth = 64;

// The value, or a discarded value (is_discarded()) when the text is not
// JSON or is nested too deep; then `error`, when given, gets the parser's
// description of the fault.
template <class Json = nlohmann::json>
Json parse_bounded_json(std::string_view text, std::string* error = nullptr);

extern template nlohmann::json parse_bounded_json<nlohmann::json>(std::string_view, std::string*);
extern template nlohmann::ordered_json parse_bounded_json<nlohmann::ordered_json>(std::string_view, std::string*);

}  // namespace trovik::util

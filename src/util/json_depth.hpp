#pragma once
// JSON read from another program: the same as json::parse without
// exceptions, except that a text nesting more than kMaxJsonDepth arrays
// and objects counts as invalid. Copying, writing or comparing a value
// recurses once per level, so a deeply nested text from a peer could end
// the process long after it was read.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace trovik::util {

inline constexpr int kMaxJsonDepth = 64;
// How much of the parser's description a fault keeps: the library quotes
// the token it stopped at, which may be a number of a million digits.
inline constexpr std::size_t kJsonFaultChars = 200;

enum class JsonFault {
  None,
  NotJson,  // not well-formed
  // Well-formed but past what is read: nested too deep, or a number beyond
  // the range of a double (1e999999, a 400-digit integer).
  PastLimits,
};

// The value, or a discarded value (is_discarded()) when the text is not
// JSON, is nested too deep or holds a number out of range; then `error`,
// when given, gets the parser's description of the fault (at most
// kJsonFaultChars characters), and `fault` says which it was. No exception
// of the JSON library leaves it.
template <class Json = nlohmann::json>
Json parse_bounded_json(std::string_view text, std::string* error = nullptr, JsonFault* fault = nullptr);

extern template nlohmann::json parse_bounded_json<nlohmann::json>(std::string_view, std::string*, JsonFault*);
extern template nlohmann::ordered_json parse_bounded_json<nlohmann::ordered_json>(std::string_view, std::string*,
                                                                                  JsonFault*);

// The library's description of a fault, fit to show or log: valid UTF-8,
// at most kJsonFaultChars characters.
std::string json_fault_text(std::string_view what);

}  // namespace trovik::util

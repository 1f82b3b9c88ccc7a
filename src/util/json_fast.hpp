#pragma once
// Whole JSON texts read by simdjson into nlohmann values: a text that holds
// a large string (a picture, a file in Base64) is read in a fraction of the
// time nlohmann's own parser takes.
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace simdjson::dom {
class parser;
}

namespace trovik::util {

// Bytes readable past the end of a text that let it be read where it lies;
// long strings read from a text keep this much room too, so a JSON text
// inside them can be read in place as well.
inline constexpr std::size_t kJsonPadding = 64;
// Strings at least this long get that room.
inline constexpr std::size_t kPaddedStringMin = 4096;

// Nullopt when the text is not well-formed JSON (invalid UTF-8 and lone
// surrogates included). A repeated member keeps its last value, as
// JSON.parse does; `repeated_key`, when given, is set when any object of
// the text repeats a key.
std::optional<nlohmann::json> parse_json_fast(std::string_view text, bool* repeated_key = nullptr);

// For one owner reading many texts from a peer (a connection): its buffers
// stay between texts, so a second large text finds them ready. A text nested
// deeper than kMaxJsonDepth (util/json_depth.hpp) counts as not well-formed.
class JsonReader {
 public:
  JsonReader();
  ~JsonReader();
  // As parse_json_fast; `readable` (at least text.size()) is how many bytes
  // may be read from text.data(), so with kJsonPadding to spare the text is
  // not copied first.
  std::optional<nlohmann::json> parse(std::string_view text, std::size_t readable);

 private:
  std::unique_ptr<simdjson::dom::parser> parser_;
};

}  // namespace trovik::util

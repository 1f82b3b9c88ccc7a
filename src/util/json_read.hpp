#pragma once
// Strict reading of JSON records: the whole text must be one value, a known
// key given twice fails, and mismatches are described in one sentence.
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trovik::util {

using nlohmann::json;

// How a mismatch message quotes a value: string "x", integer `5`, sequence...
std::string describe_value(const json& v);

// A JSON object whose duplicate keys were noted while parsing.
struct ParsedJson {
  json value;
  // (path of the enclosing object as member names from the root, key)
  std::set<std::pair<std::vector<std::string>, std::string>> duplicates;
};

// Throws std::runtime_error with the parser's description, also for a text
// nesting more than kMaxJsonDepth arrays and objects.
ParsedJson parse_noting_duplicates(std::string_view text);

// Reads one member of a record; the messages name the problem the way the
// JSON reader does ("missing field `id`", "invalid type: ..., expected ...").
class RecordReader {
 public:
  // `record` names the type in mismatch messages ("struct AuthUser").
  RecordReader(const ParsedJson& parsed, std::vector<std::string> path, const json& object,
               std::string_view record);

  // Throws unless the key appears once.
  void no_duplicate(std::string_view key) const;
  std::string required_string(std::string_view key) const;
  bool required_bool(std::string_view key) const;
  std::optional<std::string> optional_string(std::string_view key) const;
  // The member, absent when missing or null.
  const json* optional_value(std::string_view key) const;
  // The member as given (null included), absent when missing.
  const json* value_of(std::string_view key) const { return member(key); }
  const std::vector<std::string>& path() const { return path_; }
  const ParsedJson& parsed() const { return parsed_; }

 private:
  const json* member(std::string_view key) const;
  const ParsedJson& parsed_;
  std::vector<std::string> path_;
  const json& object_;
};

[[noreturn]] void mismatch(const json& v, std::string_view expected);

}  // namespace trovik::util

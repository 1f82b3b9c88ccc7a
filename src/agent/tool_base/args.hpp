#pragma once
// Reading tool arguments: a key that is missing, or of another JSON type, or
// arguments that are no object, count as absent.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace trovik::agent {

inline std::optional<std::string> string_arg(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The text, or the empty text when absent.
inline std::string text_arg(const nlohmann::json& args, const char* key) { return string_arg(args, key).value_or(""); }

// True only for the JSON value true.
inline bool bool_arg(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace trovik::agent

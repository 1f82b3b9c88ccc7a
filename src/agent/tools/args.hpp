#pragma once
// Reading tool arguments: a key that is missing or of another JSON type
// counts as absent.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace trovik::agent {

inline std::optional<std::string> string_arg(const nlohmann::json& args, const char* key) {
  if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return std::nullopt;
}

}  // namespace trovik::agent

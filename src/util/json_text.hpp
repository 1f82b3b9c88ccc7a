#pragma once
// The lenient reading of a text member of outside JSON: a string where one
// stands, nothing (or a default) for anything else, an object or not.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace trovik::util {

template <class Json>
std::optional<std::string> json_text(const Json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->template get<std::string>();
}

template <class Json>
std::string json_text_or(const Json& value, std::string_view key, std::string fallback = {}) {
  auto text = json_text(value, key);
  return text ? std::move(*text) : std::move(fallback);
}

}  // namespace trovik::util

#pragma once
// A result as case tables compare it: its error text, or nothing on success.
#include <optional>
#include <string>

#include "util/error.hpp"

template <class T>
std::optional<std::string> error_text(const trovik::util::Result<T>& result) {
  if (result) return std::nullopt;
  return result.error().message;
}

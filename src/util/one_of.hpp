#pragma once
#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace trovik::util {

// Whether `s` is one of `names`, byte for byte.
inline bool one_of(std::string_view s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

}  // namespace trovik::util

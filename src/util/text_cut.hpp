#pragma once
// Cuts that count Unicode scalar values, never bytes, so no character is split.
#include <cstddef>
#include <string>
#include <string_view>

namespace trovik::util {

// At most n characters: the first n-1, trailing white space removed, then "…".
std::string truncate_chars(std::string_view text, std::size_t n);
// The first n characters followed by "…" (n+1 in all).
std::string truncate_chars_ellipsis(std::string_view text, std::size_t n);
// A quarter of n from the start, the rest from the end, a marker between.
std::string elide_middle(std::string_view text, std::size_t n);

}  // namespace trovik::util

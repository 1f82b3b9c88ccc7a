#pragma once
// Cuts that count Unicode scalar values, never bytes, so no character is split.
#include <cstddef>
#include <string>
#include <string_view>

#include "backend/text.hpp"

namespace trovik::agent {

// At most n characters: the first n-1, trailing white space removed, then "…".
std::string truncate_chars(std::string_view text, std::size_t n);
// The first n characters followed by "…" (n+1 in all).
std::string truncate_chars_ellipsis(std::string_view text, std::size_t n);
// A quarter of n from the start, the rest from the end, a marker between.
std::string elide_middle(std::string_view text, std::size_t n);

// Number of characters of a UTF-8 text (an invalid byte counts as one).
std::size_t char_count(std::string_view text);
// Byte offset of character index `chars` (clamped to the end).
std::size_t byte_offset(std::string_view text, std::size_t chars);
// Decodes one scalar at `pos`, advancing it; U+FFFD for an invalid byte.
char32_t decode_utf8(std::string_view text, std::size_t& pos);
using backend::is_unicode_space;
// Unicode White_Space removed at both ends (also of text with invalid bytes).
std::string_view trim_unicode(std::string_view text);

}  // namespace trovik::agent

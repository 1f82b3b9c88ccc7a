#pragma once
// UTF-8 and Unicode white space: decoding, validation, trimming, counting.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trovik::util {

// Appends the code point as UTF-8; a value that is no character (a
// surrogate, past U+10FFFF) becomes U+FFFD.
void append_utf8(std::string& out, char32_t c);
// UTF-16 code units as UTF-8: a trailing odd byte is ignored and each
// unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool little_endian);
// Bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// How many bytes lie in invalid sequences (each would become part of a U+FFFD).
std::size_t invalid_utf8_bytes(std::string_view bytes);
// The length of `bytes` without the incomplete character at its very end,
// when that is its only fault; nothing when it holds an invalid sequence.
std::optional<std::size_t> utf8_complete_length(std::string_view bytes);
// The Unicode White_Space property.
bool is_unicode_space(char32_t c);
// Unicode White_Space removed at both ends (also of text with invalid bytes).
std::string_view trim_unicode(std::string_view text);
// True when valid UTF-8 text holds a character that is not white space.
bool has_non_space(std::string_view text);
// Runs of characters between Unicode White_Space.
std::size_t count_words(std::string_view text);
// Number of characters of a UTF-8 text (an invalid byte counts as one).
std::size_t char_count(std::string_view text);
// Byte offset of character index `chars` (clamped to the end).
std::size_t byte_offset(std::string_view text, std::size_t chars);
// The first n characters (all of the text when shorter).
inline std::string_view first_chars(std::string_view text, std::size_t n) { return text.substr(0, byte_offset(text, n)); }
// Decodes one scalar at `pos`, advancing it; U+FFFD for an invalid byte.
char32_t decode_utf8(std::string_view text, std::size_t& pos);

// Unicode case mapping of UTF-8 text (invalid bytes become U+FFFD first).
std::string lower_text(std::string_view text);
std::string upper_text(std::string_view text);
// Letters (the L categories), and letters or numbers (the N categories).
bool is_alphabetic(char32_t c);
bool is_alphanumeric(char32_t c);
bool is_uppercase(char32_t c);

// True when the texts are equal, taking the same time wherever they differ
// (for pairing codes and tokens).
bool equal_in_constant_time(std::string_view a, std::string_view b);

// &, <, > and " as entities (and ' when `apostrophe`), for text inside
// markup and quoted attributes.
std::string escape_markup(std::string_view text, bool apostrophe);

// Calls f(code point, bytes of it) for each character of valid UTF-8 text.
template <class F>
void for_each_char(std::string_view text, F&& f);

namespace detail {
// Decodes the character at text[i]; sets `len`. Valid UTF-8 only.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& len);
}  // namespace detail

template <class F>
void for_each_char(std::string_view text, F&& f) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    char32_t c = detail::decode_at(text, i, len);
    f(c, text.substr(i, len));
    i += len;
  }
}

}  // namespace trovik::util

/*
 * Shortens UTF-8 text by counting characters: each cut turns a count into a byte offset before
 * slicing, and text that already fits comes back unchanged. Only truncate_chars counts its
 * ellipsis toward the limit.
 */
#include "util/text_cut.hpp"

#include "util/text.hpp"

namespace trovik::util {

static std::string_view trim_end_unicode(std::string_view s) {
  std::size_t end = 0, pos = 0;
  while (pos < s.size()) {
    if (!is_unicode_space(decode_utf8(s, pos))) end = pos;
  }
  return s.substr(0, end);
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  // Zero is raised to 1 so that n - 1 cannot wrap; a non-empty text then becomes the ellipsis
  // alone or, at one character, stays.
  if (n == 0) n = 1;
  if (char_count(text) <= n) return std::string(text);
  std::string out(trim_end_unicode(text.substr(0, byte_offset(text, n - 1))));
  out += "\u2026";
  return out;
}

std::string truncate_chars_ellipsis(std::string_view text, std::size_t n) {
  if (char_count(text) <= n) return std::string(text);
  std::string out(text.substr(0, byte_offset(text, n)));
  out += "\u2026";
  return out;
}

std::string elide_middle(std::string_view text, std::size_t n) {
  std::size_t c = char_count(text);
  if (c <= n) return std::string(text);
  // With n = 10 and 25 characters, h is 2: the first 2 and the last 8 stay, and the marker reports
  // 15 omitted.
  std::size_t h = n / 4;
  std::string out(text.substr(0, byte_offset(text, h)));
  out += "\n\u2026[" + std::to_string(c - n) + " chars omitted from the middle]\u2026\n";
  out += text.substr(byte_offset(text, c - (n - h)));
  return out;
}

}  // namespace trovik::util

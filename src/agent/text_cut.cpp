#include "agent/text_cut.hpp"

namespace trovik::agent {

char32_t decode_utf8(std::string_view s, std::size_t& pos) {
  auto b = static_cast<unsigned char>(s[pos]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    auto n = static_cast<unsigned char>(s[pos + i]);
    if ((n & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (n & 0x3F);
  }
  pos += len;
  return c;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) decode_utf8(s, pos);
  return n;
}

std::size_t byte_offset(std::string_view s, std::size_t chars) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < chars && pos < s.size(); ++i) decode_utf8(s, pos);
  return pos;
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t p = start;
    if (!is_unicode_space(decode_utf8(s, p))) break;
    start = p;
  }
  std::size_t end = start, pos = start;
  while (pos < s.size()) {
    bool space = is_unicode_space(decode_utf8(s, pos));
    if (!space) end = pos;
  }
  return s.substr(start, end - start);
}

static std::string_view trim_end_unicode(std::string_view s) {
  std::size_t end = 0, pos = 0;
  while (pos < s.size()) {
    if (!is_unicode_space(decode_utf8(s, pos))) end = pos;
  }
  return s.substr(0, end);
}

std::string truncate_chars(std::string_view text, std::size_t n) {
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
  std::size_t h = n / 4;
  std::string out(text.substr(0, byte_offset(text, h)));
  out += "\n\u2026[" + std::to_string(c - n) + " chars omitted from the middle]\u2026\n";
  out += text.substr(byte_offset(text, c - (n - h)));
  return out;
}

}  // namespace trovik::agent

#include "util/url_encode.hpp"

namespace trovik::util {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

void append_hex(std::string& out, unsigned char c) {
  static const char* digits = "0123456789ABCDEF";
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 15];
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string url_encode_component(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (unreserved(c)) out += static_cast<char>(c);
    else append_hex(out, c);
  }
  return out;
}

std::string encode_path_segment(std::string_view text) {
  // A whole "." or ".." would be taken as a dot segment and climb the path.
  if (text == "." || text == "..") return text == "." ? "%2E" : "%2E%2E";
  return url_encode_component(text);
}

std::string encode_query_value(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == ' ') out += '+';
    else if (unreserved(c) && c != '~') out += static_cast<char>(c);
    else if (c == '*') out += '*';
    else append_hex(out, c);
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

}  // namespace trovik::util

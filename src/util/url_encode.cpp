#include "util/url_encode.hpp"

#include <glib.h>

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
  // GLib refuses a malformed escape and a NUL, escaped or not.
  gchar* decoded = g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr);
  if (!decoded) return std::nullopt;
  std::string out(decoded);
  g_free(decoded);
  return out;
}

}  // namespace trovik::util

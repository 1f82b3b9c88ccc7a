/*
 * Walks the text one character at a time and puts a token naming the code point in place of those
 * that would not show.
 */
#include "util/visible_text.hpp"

#include <glib.h>

#include <cstdio>

#include "util/text.hpp"

namespace trovik::util {

std::string show_hidden_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = decode_utf8(text, pos);
    const GUnicodeType type = g_unichar_type(static_cast<gunichar>(c));
    const bool hidden = (type == G_UNICODE_CONTROL && c != '\n' && c != '\t') || type == G_UNICODE_FORMAT ||
                        type == G_UNICODE_LINE_SEPARATOR || type == G_UNICODE_PARAGRAPH_SEPARATOR;
    if (!hidden) {
      // The source bytes are copied, not the decoded value, so an invalid byte, decoded as U+FFFD,
      // passes through unchanged.
      out.append(text.substr(start, pos - start));
      continue;
    }
    char token[32];
    // Pads to at least four digits: 7 gives U+0007, while a tag character takes five, as in
    // U+E0041.
    std::snprintf(token, sizeof token, "\u27e8U+%04X\u27e9", static_cast<unsigned>(c));
    out += token;
  }
  return out;
}

}  // namespace trovik::util

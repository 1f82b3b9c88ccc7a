/*
 * Writes diagnostic lines to standard error, each built whole with its newline before the first
 * write. The log functions pass text on as it comes, so a caller quoting a peer runs it through
 * peer_quote first.
 */
#include "util/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "util/text_cut.hpp"

namespace trovik::util {
namespace {

void write_whole(std::string line) {
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report a lost diagnostic
    // A short write leaves the remainder for the next turn.
    rest.remove_prefix(std::size_t(n));
  }
}

void tagged(std::string_view tag, std::string_view text) {
  std::string line;
  line.reserve(tag.size() + text.size() + 3);
  line.append("[").append(tag).append("] ").append(text);
  write_whole(std::move(line));
}

}  // namespace

void log_info(std::string_view tag, std::string_view text) { tagged(tag, text); }
void log_warn(std::string_view tag, std::string_view text) { tagged(tag, text); }
void log_error(std::string_view tag, std::string_view text) { tagged(tag, text); }
void log_line(std::string_view text) { write_whole(std::string(text)); }

std::string peer_quote(std::string_view text) {
  // A UTF-8 character takes at most 4 bytes, so 800 bytes are enough for the 200 kept, and a huge
  // text is not scanned.
  std::string cut = truncate_chars_ellipsis(text.substr(0, kPeerQuoteChars * 4), kPeerQuoteChars);
  std::string out;
  out.reserve(cut.size());
  // Unsigned, so that bytes from 0x80 up do not compare as negative and get escaped.
  for (unsigned char c : cut) {
    if (c < 0x20 || c == 0x7f) {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out += char(c);
    }
  }
  return out;
}

}  // namespace trovik::util

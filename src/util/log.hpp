#pragma once
// The app's diagnostic lines on standard error: "[tag] text", one write per
// line so lines from different threads never interleave. The level is the
// caller's judgement and adds nothing to the line: lines that tests and users
// look for keep their exact text.
#include <cstddef>
#include <string>
#include <string_view>

namespace trovik::util {

void log_info(std::string_view tag, std::string_view text);
void log_warn(std::string_view tag, std::string_view text);
void log_error(std::string_view tag, std::string_view text);
// A line with no tag, written as given (the fatal start-up messages).
void log_line(std::string_view text);

// What a peer sent, fit to quote in a line: at most kPeerQuoteChars
// characters, then "…", with control characters (a newline could forge a
// line of its own) shown as \xNN. Every quote of outside text goes through it.
constexpr std::size_t kPeerQuoteChars = 200;
std::string peer_quote(std::string_view text);

}  // namespace trovik::util

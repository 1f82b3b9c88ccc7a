/*
 * Keeps the newest 524288 bytes a background job has printed and turns them into the text and JSON
 * a reader is given. Positions are absolute byte counts from the start of the output, so a cursor
 * keeps its meaning after old bytes fall off the front. Raw bytes become text in bytes_to_text,
 * strip_ansi cleans it, and job_view_json shows its last 8000 characters.
 */
#include "agent/jobs/job_output.hpp"

#include "agent/tool_base/outcome.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

void JobOutput::append(std::string_view chunk) {
  bytes.append(chunk);
  if (bytes.size() > kJobOutputCap) {
    std::size_t excess = bytes.size() - kJobOutputCap;
    bytes.erase(0, excess);
    dropped += excess;
  }
}

std::pair<std::string, std::uint64_t> bytes_to_text(const JobOutput& out, std::uint64_t cursor) {
  // With 1000 bytes dropped, cursor 1500 starts at buffer index 500. Cursor 400 starts at 0,
  // because the unsigned subtraction would wrap round.
  std::uint64_t start = cursor > out.dropped ? cursor - out.dropped : 0;
  // A cursor past the end gives empty text; substr would throw on a start beyond the size.
  if (start > out.bytes.size()) start = out.bytes.size();
  return {util::lossy_utf8(std::string_view(out.bytes).substr(static_cast<std::size_t>(start))), out.end()};
}

namespace {

// Length of the control sequence at `i` (an ESC), or 0 when none starts there:
// ESC [ params intermediates final, or ESC ] text ended by BEL or ESC \.
// Scanned by hand: a regex engine that recurses per character could run out
// of stack on a long operating-system command.
std::size_t escape_length(std::string_view t, std::size_t i) {
  if (i + 1 >= t.size()) return 0;
  std::size_t j = i + 2;
  if (t[i + 1] == '[') {
    while (j < t.size() && ((t[j] >= '0' && t[j] <= '9') || t[j] == ';' || t[j] == '?')) ++j;
    while (j < t.size() && t[j] >= 0x20 && t[j] <= 0x2f) ++j;
    // A sequence cut off by the end of the text gives 0, so its ESC and what follows stay in the
    // output as ordinary characters.
    return j < t.size() && t[j] >= 0x40 && t[j] <= 0x7e ? j + 1 - i : 0;
  }
  if (t[i + 1] == ']') {
    while (j < t.size() && t[j] != '\x07' && t[j] != '\x1b') ++j;
    if (j < t.size() && t[j] == '\x07') return j + 1 - i;
    if (j + 1 < t.size() && t[j] == '\x1b' && t[j + 1] == '\\') return j + 2 - i;
  }
  return 0;
}

}  // namespace

std::string strip_ansi(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t skip = text[i] == '\x1b' ? escape_length(text, i) : 0;
    if (skip) {
      i += skip;
    } else {
      plain.push_back(text[i++]);
    }
  }
  std::string clean;
  clean.reserve(plain.size());
  // Runs after the escapes are gone, so a CR and LF that had a colour code between them still
  // count as one line end. "50%\r60%" becomes two lines.
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] != '\r') {
      clean.push_back(plain[i]);
    } else if (i + 1 >= plain.size() || plain[i + 1] != '\n') {
      clean.push_back('\n');
    }
  }
  return clean;
}

std::string last_chars(std::string_view text, std::size_t n) {
  std::size_t chars = util::char_count(text);
  return std::string(chars > n ? text.substr(util::byte_offset(text, chars - n)) : text);
}

nlohmann::json job_view_json(const std::string& job_id, const JobRead& read) {
  std::size_t chars = util::char_count(read.text);
  // 8500 characters give 500 omitted. The spill file gets the whole read, not only those 500.
  std::size_t omitted = chars > kJobViewChars ? chars - kJobViewChars : 0;
  std::string kept = last_chars(read.text, kJobViewChars);
  nlohmann::json v = {{"job_id", job_id},
                      {"running", read.running},
                      {"exit_code", read.exit_code ? nlohmann::json(*read.exit_code) : nlohmann::json(nullptr)},
                      {"output", util::trim_unicode(kept).empty() ? std::string("(no new output)") : kept}};
  if (omitted) {
    auto path = write_spill_file("job", read.text);
    v["note"] = path ? std::to_string(omitted) + " earlier chars of new output were not shown; all of it is in " +
                           *path + "."
                     : std::to_string(omitted) + " earlier chars of new output were not shown.";
  }
  if (read.matched) v["matched"] = true;
  return v;
}

}  // namespace trovik::agent

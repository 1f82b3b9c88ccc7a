#include "nolari_files/base64_payload.hpp"

#include "dispatch/command.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"

namespace trovik::nolari_files {
namespace {

[[noreturn]] void fail(const std::string& reason) { throw CommandError("invalid base64: " + reason); }

std::string without_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Base64 from the browser is ASCII; megabytes of it go byte by byte.
  bool ascii = true;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    if (!util::is_unicode_space(c)) out.push_back(ch);
  }
  if (ascii) return out;
  out.clear();
  if (!util::is_valid_utf8(text)) fail("the text is not valid UTF-8");
  util::for_each_char(text, [&](char32_t c, std::string_view bytes) {
    if (!util::is_unicode_space(c)) out.append(bytes);
  });
  return out;
}

}  // namespace

std::string decode_base64_payload(std::string_view text) {
  // The browser sends its files on one line: read as they are, no copy first.
  if (text.size() % 4 == 0)
    if (auto decoded = util::base64_decode(text)) return std::move(*decoded);
  std::string s = without_spaces(text);
  if (s.size() % 4 != 0) fail("the length " + std::to_string(s.size()) + " is not a whole number of 4-character groups");
  auto decoded = util::base64_decode(s);
  if (decoded) return std::move(*decoded);
  std::size_t at = decoded.error();
  if (at < s.size() && s[at] != '=') {
    unsigned char c = static_cast<unsigned char>(s[at]);
    std::string shown = c >= 0x21 && c < 0x7F ? " '" + std::string(1, s[at]) + "'" : "";
    fail("invalid character" + shown + " at offset " + std::to_string(at));
  }
  fail("misplaced padding or stray bits before it at offset " + std::to_string(at));
}

}  // namespace trovik::nolari_files

#include "nolari_files/base64_payload.hpp"

#include "lib/dispatch/command.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"

namespace trovik::nolari_files {
namespace {

[[noreturn]] void fail(const std::string& reason) { throw CommandError("invalid base64: " + reason); }

std::string without_spaces(std::string_view text) {
  if (!util::is_valid_utf8(text)) fail("the text is not valid UTF-8");
  std::string out;
  out.reserve(text.size());
  util::for_each_char(text, [&](char32_t c, std::string_view bytes) {
    if (!util::is_unicode_space(c)) out.append(bytes);
  });
  return out;
}

}  // namespace

std::string decode_base64_payload(std::string_view text) {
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

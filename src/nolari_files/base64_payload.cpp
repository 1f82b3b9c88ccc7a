#include "nolari_files/base64_payload.hpp"

#include "lib/dispatch/command.hpp"
#include "util/text.hpp"

namespace trovik::nolari_files {
namespace {

int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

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
  std::size_t pad = 0;
  if (!s.empty() && s.back() == '=') pad = s.size() >= 2 && s[s.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(s.size() / 4 * 3);
  for (std::size_t group = 0; group < s.size(); group += 4) {
    bool last = group + 4 == s.size();
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::size_t at = group + k;
      unsigned char c = static_cast<unsigned char>(s[at]);
      int v = 0;
      if (c == '=' && last && k >= 4 - pad) {
        v = 0;
      } else {
        v = sextet(c);
        if (v < 0) fail("invalid character '" + std::string(1, static_cast<char>(c)) + "' at offset " + std::to_string(at));
      }
      bits = (bits << 6) | static_cast<std::uint32_t>(v);
    }
    std::size_t keep = last ? 3 - pad : 3;
    // The bits the padding stands for must be zero.
    if (last && pad > 0 && (bits & ((1u << (8 * pad)) - 1)) != 0)
      fail("the last character before the padding has stray bits (offset " + std::to_string(s.size() - pad - 1) + ")");
    for (std::size_t k = 0; k < keep; ++k) out.push_back(static_cast<char>((bits >> (16 - 8 * k)) & 0xFF));
  }
  return out;
}

}  // namespace trovik::nolari_files

#include "util/base64.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace trovik::util {
namespace {

constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kNotInAlphabet);
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}();

// As strchr finds it (the terminating zero included); never a byte above 127.
bool ignored(const char* ignore, char c) { return ignore && static_cast<unsigned char>(c) < 0x80 && std::strchr(ignore, c); }

}  // namespace

std::string base64_encode(std::string_view bytes) {
  constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.pop_back();  // the terminating zero
  return out;
}

// The rules and stopping offsets of libsodium's sodium_base642bin, which
// reads one character at a time in constant time: eight times slower than
// this on the megabytes of a file from the browser, which are no secret.
std::expected<std::string, std::size_t> base64_decode(std::string_view text, const char* ignore) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::string out(n / 4 * 3 + 3, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  std::size_t pos = 0, length = 0;
  // Whole groups of four letters; from the first character that is not one
  // (padding, one to skip, or a fault) on, one at a time.
  for (; pos + 4 <= n; pos += 4) {
    unsigned a = kValues[in[pos]], b = kValues[in[pos + 1]], c = kValues[in[pos + 2]], d = kValues[in[pos + 3]];
    if ((a | b | c | d) & 0xC0) break;  // one of them is not a letter
    unsigned group = a << 18 | b << 12 | c << 6 | d;
    o[length++] = static_cast<unsigned char>(group >> 16);
    o[length++] = static_cast<unsigned char>(group >> 8);
    o[length++] = static_cast<unsigned char>(group);
  }
  unsigned acc = 0, bits = 0;
  for (; pos < n; ++pos) {
    unsigned v = kValues[in[pos]];
    if (v == kNotInAlphabet) {
      if (ignored(ignore, text[pos])) continue;
      break;
    }
    acc = (acc << 6 | v) & 0xFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      o[length++] = static_cast<unsigned char>(acc >> bits);
    }
  }
  auto fault = [&](std::size_t at) -> std::expected<std::string, std::size_t> {
    // Bytes above 127 are refused where they stand, whatever comes first.
    auto high = std::find_if(in, in + n, [](unsigned char ch) { return ch >= 0x80; });
    return std::unexpected(high != in + n ? static_cast<std::size_t>(high - in) : at);
  };
  // At most four bits left over, all zero, and one "=" for each two of them.
  if (bits > 4 || (acc & ((1u << bits) - 1)) != 0) return fault(pos);
  for (unsigned padding = bits / 2; padding > 0; ++pos) {
    if (pos >= n) return fault(pos);
    if (text[pos] == '=')
      --padding;
    else if (!ignored(ignore, text[pos]))
      return fault(pos);
  }
  while (pos < n && ignored(ignore, text[pos])) ++pos;
  if (pos != n) return fault(pos);
  out.resize(length);
  return out;
}

}  // namespace trovik::util

#include "util/base64.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace trovik::util {
namespace {

// Megabytes (a file from the browser) are cut into whole 4-character groups
// and decoded on several threads at once.
constexpr std::size_t kPieceMin = 1 << 20;
constexpr unsigned kThreadsMax = 8;

// For each place in a group of four, every character's six bits already
// shifted there; kBad marks a character outside the alphabet.
constexpr std::uint32_t kBad = 1u << 24;
using Tables = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr Tables make_tables() {
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Tables t{};
  for (auto& place : t) place.fill(kBad);
  for (std::uint32_t v = 0; v < 64; ++v)
    for (int k = 0; k < 4; ++k) t[k][static_cast<unsigned char>(kAlphabet[v])] = v << (6 * (3 - k));
  return t;
}
constexpr Tables kTables = make_tables();

struct Piece {
  std::size_t at = 0, size = 0;        // in the text; `at` is a multiple of 4
  std::size_t length = 0;              // bytes written
  std::optional<std::size_t> stopped;  // where decoding stopped short
};

// Whole groups of four at a time while they are plain; the rest (padding,
// characters to skip, a fault) one character at a time.
void decode_piece(std::string_view text, const char* ignore, unsigned char* out, Piece& p) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data() + p.at);
  const std::size_t n = p.size;
  std::size_t i = 0, o = 0;
  for (; i + 4 <= n; i += 4, o += 3) {
    std::uint32_t v = kTables[0][s[i]] | kTables[1][s[i + 1]] | kTables[2][s[i + 2]] | kTables[3][s[i + 3]];
    if (v & kBad) break;
    out[o] = static_cast<unsigned char>(v >> 16);
    out[o + 1] = static_cast<unsigned char>(v >> 8);
    out[o + 2] = static_cast<unsigned char>(v);
  }
  auto skipped = [&](unsigned char c) { return ignore && c != 0 && std::strchr(ignore, c); };
  std::uint32_t acc = 0;
  unsigned bits = 0;
  for (; i < n; ++i) {
    std::uint32_t d = kTables[3][s[i]];
    if (d & kBad) {
      if (skipped(s[i])) continue;
      break;
    }
    acc = (acc << 6 | d) & 0xFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[o++] = static_cast<unsigned char>(acc >> bits);
    }
  }
  // A partial group ends in one or two "=" and has no stray bits before them.
  if (bits > 4 || (acc & ((1u << bits) - 1)) != 0) {
    p.stopped = p.at + i;
    return;
  }
  for (unsigned pad = bits / 2; pad > 0; ++i) {
    if (i == n || (s[i] != '=' && !skipped(s[i]))) {
      p.stopped = p.at + i;
      return;
    }
    if (s[i] == '=') --pad;
  }
  while (i < n && skipped(s[i])) ++i;
  p.length = o;
  if (i != n) p.stopped = p.at + i;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.pop_back();  // the terminating zero
  return out;
}

std::expected<std::string, std::size_t> base64_decode(std::string_view text, const char* ignore) {
  // Skipped characters would shift the groups, so such a text is one piece.
  std::size_t groups = text.size() / 4;
  unsigned count = ignore ? 1 : std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kThreadsMax);
  count = static_cast<unsigned>(std::clamp<std::size_t>(text.size() / kPieceMin, 1, count));
  std::vector<Piece> pieces(count);
  for (unsigned k = 0; k < count; ++k) {
    pieces[k].at = groups * k / count * 4;
    pieces[k].size = (k + 1 == count ? text.size() : groups * (k + 1) / count * 4) - pieces[k].at;
  }
  std::string out;
  out.resize_and_overwrite(text.size() / 4 * 3 + 3, [&](char* buf, std::size_t) {
    auto* bin = reinterpret_cast<unsigned char*>(buf);
    auto run = [&](Piece& p) { decode_piece(text, ignore, bin + p.at / 4 * 3, p); };
    {
      std::vector<std::jthread> helpers;
      for (unsigned k = 1; k < count; ++k) try {
          helpers.emplace_back([&, k] { run(pieces[k]); });
        } catch (const std::system_error&) {
          run(pieces[k]);
        }
      run(pieces[0]);
    }
    // A piece before the last decodes whole groups only: padding inside it
    // ends the text early.
    for (unsigned k = 0; k + 1 < count; ++k)
      if (auto& p = pieces[k]; !p.stopped && p.length != p.size / 4 * 3) p.stopped = p.at + p.size;
    return pieces.back().at / 4 * 3 + pieces.back().length;
  });
  for (const auto& p : pieces)
    if (p.stopped) return std::unexpected(*p.stopped);
  return out;
}

}  // namespace trovik::util

#include "util/base64.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace trovik::util {
namespace {

// libsodium decodes in constant time, about 100 MB/s: megabytes (a file
// from the browser) are cut into whole 4-character groups and decoded on
// several threads at once.
constexpr std::size_t kPieceMin = 1 << 20;
constexpr unsigned kThreadsMax = 8;

struct Piece {
  std::size_t at = 0, size = 0;        // in the text; `at` is a multiple of 4
  std::size_t length = 0;              // bytes written
  std::optional<std::size_t> high;     // the first byte above 127
  std::optional<std::size_t> stopped;  // where decoding stopped short
};

void decode_piece(std::string_view text, const char* ignore, unsigned char* out, std::size_t room, Piece& p) {
  auto part = text.substr(p.at, p.size);
  // libsodium's table lookup takes some bytes above 127 for letters.
  for (std::size_t i = 0; i < part.size(); ++i)
    if (static_cast<unsigned char>(part[i]) >= 0x80) {
      p.high = p.at + i;
      return;
    }
  const char* end = nullptr;
  int rc = sodium_base642bin(out, room, part.data(), part.size(), ignore, &p.length, &end,
                             sodium_base64_VARIANT_ORIGINAL);
  std::size_t stop = end ? static_cast<std::size_t>(end - part.data()) : 0;
  if (rc != 0 || stop != part.size()) p.stopped = p.at + stop;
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
  out.resize_and_overwrite(text.size() / 4 * 3 + 3, [&](char* buf, std::size_t room) {
    auto* bin = reinterpret_cast<unsigned char*>(buf);
    auto run = [&](Piece& p) {
      std::size_t offset = p.at / 4 * 3;
      decode_piece(text, ignore, bin + offset, &p == &pieces.back() ? room - offset : p.size / 4 * 3, p);
    };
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
    if (p.high) return std::unexpected(*p.high);
  for (const auto& p : pieces)
    if (p.stopped) return std::unexpected(*p.stopped);
  return out;
}

}  // namespace trovik::util

/*
 * Fills buffers with random bytes from the kernel and spells them as hexadecimal text.
 */
#include "util/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace trovik::util {

void random_bytes(std::span<unsigned char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may deliver fewer bytes than asked for, so each turn continues behind those
    // already there.
    ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), "the system's random source failed");
    done += static_cast<std::size_t>(got);
  }
}

std::string random_hex(std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::vector<unsigned char> bytes(n);
  random_bytes(bytes);
  std::string out;
  out.reserve(2 * n);
  for (unsigned char b : bytes) {
    // The high half comes first: 0x3f gives "3f".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace trovik::util

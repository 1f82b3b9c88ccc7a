/*
 * Draws 16 random bytes, forces the version and variant bits and prints them as hexadecimal, with
 * or without hyphens.
 */
#include "util/uuid.hpp"

#include <array>
#include <cstdio>

#include "util/random.hpp"

namespace trovik::util {
namespace {

std::array<unsigned char, 16> uuid_v4_bytes() {
  std::array<unsigned char, 16> b{};
  random_bytes(b);
  // Byte 6 keeps its low 4 bits and byte 8 its low 6, leaving 122 random bits; 0xAB in byte 6
  // becomes 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return b;
}

}  // namespace

std::string random_uuid_v4() {
  auto b = uuid_v4_bytes();
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return std::string(text, 36);
}

std::string random_uuid_v4_hex() {
  auto b = uuid_v4_bytes();
  char text[33];
  // Each pass writes two digits and a NUL that the next pass overwrites; the last NUL lands in
  // text[32], hence 33 bytes.
  for (std::size_t i = 0; i < b.size(); ++i) std::snprintf(text + 2 * i, 3, "%02x", b[i]);
  return std::string(text, 32);
}

}  // namespace trovik::util

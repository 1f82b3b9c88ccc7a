#include "util/base64.hpp"

#include <sodium.h>

namespace trovik::util {

std::string base64_encode(std::string_view bytes) {
  constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.pop_back();  // the terminating zero
  return out;
}

std::expected<std::string, std::size_t> base64_decode(std::string_view text, const char* ignore) {
  // libsodium's table lookup takes some bytes above 127 for letters.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return std::unexpected(i);
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                             ignore, &length, &end, sodium_base64_VARIANT_ORIGINAL);
  std::size_t stopped = end ? static_cast<std::size_t>(end - text.data()) : 0;
  if (rc != 0 || stopped != text.size()) return std::unexpected(stopped);
  out.resize(length);
  return out;
}

}  // namespace trovik::util

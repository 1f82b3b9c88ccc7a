#pragma once
// Random bytes from the kernel's cryptographic source, for keys, codes,
// nonces and ids that another program must not be able to predict.
#include <cstddef>
#include <span>
#include <string>

namespace trovik::util {

// Fills `out` from getrandom; throws std::system_error if the source fails.
void random_bytes(std::span<unsigned char> out);
// `n` random bytes as 2n lower-case hexadecimal digits.
std::string random_hex(std::size_t n);

}  // namespace trovik::util

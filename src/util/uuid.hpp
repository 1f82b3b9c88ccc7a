#pragma once
#include <string>

namespace trovik::util {

// A random version 4 UUID, hyphenated lower case (36 characters).
std::string random_uuid_v4();
// The same 16 bytes as 32 lower-case hexadecimal digits.
std::string random_uuid_v4_hex();

}  // namespace trovik::util

#pragma once
// Standard base64 (alphabet A-Z a-z 0-9 + /, "=" padding). The decoder
// reads by table lookups, not in constant time: it is for files and
// pictures, not for secrets.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace trovik::util {

std::string base64_encode(std::string_view bytes);
// The bytes, or the offset where decoding stopped: a character outside the
// alphabet, padding missing or misplaced, or stray bits before the padding.
// Characters in `ignore` are skipped.
std::expected<std::string, std::size_t> base64_decode(std::string_view text, const char* ignore = nullptr);

}  // namespace trovik::util

#pragma once
// Standard base64 as the browser and the pages send it: white space anywhere,
// "=" padding required.
#include <string>
#include <string_view>

namespace trovik::nolari_files {

// The decoded bytes; throws CommandError("invalid base64: {reason}").
std::string decode_base64_payload(std::string_view text);

}  // namespace trovik::nolari_files

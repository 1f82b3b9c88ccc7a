#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace trovik::platform {

// Reads one call message from a page; nullopt when it is not well-formed
// JSON (invalid UTF-8 and lone surrogates included). Read with
// `util::parse_json_fast`: a message with a large argument (an attached
// picture) is read in a fraction of the time nlohmann's own parser takes.
std::optional<nlohmann::json> parse_ipc_message(std::string_view text);

}  // namespace trovik::platform

/*
 * Hands the page's text to the shared parser and returns its result unchanged.
 */
#include "platform/ipc_parse.hpp"

#include "util/json_fast.hpp"

namespace trovik::platform {

std::optional<nlohmann::json> parse_ipc_message(std::string_view text) { return util::parse_json_fast(text); }

}  // namespace trovik::platform

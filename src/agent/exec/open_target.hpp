#pragma once
// open_url and open_app: a URL, an existing path or an installed application,
// checked strictly before anything is launched, never through a shell.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agent/tool_base/outcome.hpp"

namespace trovik::agent {

// `key` is "url" (every target is a URL) or "target".
ToolOutcome exec_open_target(const nlohmann::json& args, const char* key);

bool path_exists(const std::string& path);
// Splits at the first Unicode white space; nothing when there is none.
std::optional<std::pair<std::string_view, std::string_view>> next_whitespace_split(std::string_view text);
bool is_scheme_chars(std::string_view text);

}  // namespace trovik::agent

#pragma once
// download_file: one GET straight into a file, bounded in size and time.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "agent/tool_base/outcome.hpp"

namespace trovik::agent {

constexpr std::uint64_t kDownloadCap = 314572800;

// `give_up` is asked while the transfer runs (the run was cancelled).
ToolOutcome tool_download_file(const nlohmann::json& args, const std::function<bool()>& give_up);

// "404 Not Found"; "<unknown status code>" after a code without a phrase.
std::string status_with_reason(long code);

}  // namespace trovik::agent

#pragma once
// The one progress line shown for a tool call.
#include <nlohmann/json.hpp>
#include <string>

namespace trovik::agent {

std::string tool_step_label(const std::string& tool, const nlohmann::json& args);

}  // namespace trovik::agent

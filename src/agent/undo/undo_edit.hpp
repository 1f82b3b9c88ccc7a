#pragma once
// The undo_edit tool: puts back the newest snapshot of a file, or lists
// what can be undone.
#include <nlohmann/json.hpp>
#include <string>

#include "agent/tool_base/outcome.hpp"

namespace trovik::agent {

ToolOutcome tool_undo_edit(const std::string& source, const nlohmann::json& args);

}  // namespace trovik::agent

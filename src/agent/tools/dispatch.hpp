#pragma once
// Runs one tool call by its exact name; every failure is an outcome.
#include <nlohmann/json.hpp>
#include <string>

#include "agent/tool_base/outcome.hpp"
#include "agent/tool_base/tool_context.hpp"

namespace trovik::agent {

ToolOutcome execute_tool(ToolContext& ctx, const std::string& name, const nlohmann::json& args);

}  // namespace trovik::agent

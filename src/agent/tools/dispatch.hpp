#pragma once
// Runs one tool call by its exact name; every failure is an outcome.
#include <nlohmann/json.hpp>
#include <string>

#include "agent/tools/outcome.hpp"

namespace trovik::agent {

ToolOutcome execute_tool(const std::string& source, const std::string& name, const nlohmann::json& args);

}  // namespace trovik::agent

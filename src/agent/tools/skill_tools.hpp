#pragma once
// The tools declared beside the built-in catalogue (skills and documents):
// the runs append their declarations after it, and execute_tool routes them.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/tools/tool_family.hpp"

namespace trovik::agent {

std::vector<ToolEntry> skill_tool_entries();
nlohmann::json skill_tool_declarations();
// The handler of one of these tools, or null.
ToolHandler find_skill_tool_handler(const std::string& name);

}  // namespace trovik::agent

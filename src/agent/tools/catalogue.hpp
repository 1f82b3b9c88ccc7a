#pragma once
// The tools offered to the model, in the catalogue's fixed order. Only tools
// whose executor exists are declared.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "agent/tools/tool_family.hpp"

namespace trovik::agent {

nlohmann::json tool_declarations();
// Whether `name` is one of the built-in tools the catalogue orders.
bool is_catalogue_tool(std::string_view name);
// The handler routed for `name` (exact match), or null.
ToolHandler find_tool_handler(const std::string& name);

}  // namespace trovik::agent

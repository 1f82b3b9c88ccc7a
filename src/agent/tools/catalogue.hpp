#pragma once
// The tools offered to the model, in the catalogue's fixed order. Only tools
// whose executor exists are declared.
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "agent/tools/tool_family.hpp"

namespace trovik::agent {

nlohmann::json tool_declarations();
// Whether `name` is one of the built-in tools the catalogue orders.
bool is_catalogue_tool(std::string_view name);
// The core tools every step offers first, and that a tool list cut to a
// small model's context keeps.
const std::set<std::string_view>& core_tool_names();
bool is_core_tool(std::string_view name);
// The handler routed for `name` (exact match), or null.
ToolHandler find_tool_handler(const std::string& name);

}  // namespace trovik::agent

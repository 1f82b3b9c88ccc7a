#pragma once
// The tools offered to the model. Only tools whose executor exists are
// declared, so the model is never offered a tool that cannot run; each
// executor module adds its declarations here with its route.
#include <nlohmann/json.hpp>
#include <string>

namespace trovik::agent {

nlohmann::json tool_declarations();
// True when `name` is routed by execute_tool (update_plan is declared but
// answered by the step loop).
bool has_tool_route(const std::string& name);

}  // namespace trovik::agent

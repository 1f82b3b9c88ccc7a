#pragma once
// The create_skill and use_skill tools over the skill store.
#include <nlohmann/json.hpp>

#include "agent/tool_base/outcome.hpp"

namespace trovik::agent {

ToolOutcome exec_create_skill(const nlohmann::json& args);
ToolOutcome exec_use_skill(const nlohmann::json& args);

}  // namespace trovik::agent

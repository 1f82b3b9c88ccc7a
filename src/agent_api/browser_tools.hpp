#pragma once
// The agent API's browser tools: web tasks handed to the linked extension
// through the bridge, waited for, collected later, steered or stopped, and
// the bridge's readiness.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "agent_api/agent_api_config.hpp"
#include "agent_api/methods.hpp"

namespace trovik::agent_api {

// The six declarations, in their listed order.
nlohmann::json browser_tool_declarations();
// The tool's result, or nothing when `name` is not a browser tool.
std::optional<nlohmann::json> call_browser_tool(const std::string& name, const nlohmann::json& args,
                                                const AgentApiConfig& config, const RunStarted& started);

// The next "api:N" run source (shared with desktop tasks).
std::string next_api_source();

}  // namespace trovik::agent_api

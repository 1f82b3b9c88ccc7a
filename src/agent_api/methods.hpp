#pragma once
// What the agent API says: its JSON-RPC methods and the tools other agents
// call. Tool failures are tool results with the error flag, never errors.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "agent_api/agent_api_config.hpp"

namespace trovik::agent_api {

struct RpcError {
  int code;
  std::string message;
};
using RpcResult = std::variant<nlohmann::json, RpcError>;

// Told the run source of a desktop task as it starts, so that a
// connection that outlives its limit can stop it.
using RunStarted = std::function<void(const std::string& source)>;

RpcResult dispatch_agent_api_method(const std::string& method, const nlohmann::json& params,
                                    const AgentApiConfig& config, const RunStarted& started = {});
nlohmann::json agent_api_tool_list(bool allow_desktop);
nlohmann::json agent_api_call_tool(const nlohmann::json& params, const AgentApiConfig& config,
                                   const RunStarted& started = {});
std::string json_str_arg(const nlohmann::json& args, const std::string& key);
nlohmann::json mcp_text_result(const std::string& text, bool is_error);

}  // namespace trovik::agent_api

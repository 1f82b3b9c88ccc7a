#pragma once
// The user's guard applied to one tool call before anything of it runs.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace trovik::agent {

// Puts a question to the user and answers whether it was approved.
using ConfirmFn = std::function<bool(const std::string& question)>;

bool pattern_matches(const std::string& pattern, const std::string& text);
bool rule_matches(const std::string& rule, const std::string& tool, const std::string& target);
std::string guard_target(const std::string& tool, const nlohmann::json& args, bool is_mcp_tool);
bool is_known_tool(const std::string& name);
// Absent: the call goes on; otherwise the refusal text the model gets.
std::optional<std::string> check_tool_call(const std::string& source, const std::string& tool,
                                           const nlohmann::json& args, bool is_mcp_tool, const ConfirmFn& confirm);

}  // namespace trovik::agent

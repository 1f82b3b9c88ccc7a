#pragma once
// The user's guard applied to one tool call before anything of it runs.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "agent/tool_base/tool_context.hpp"

namespace trovik::agent {

// A question for the user, and the whole command or target it is about:
// the part that made a rule fire first, then the whole.
struct Confirmation {
  std::string question;
  std::string command;
};

// Puts a question to the user and answers whether it was approved.
using ConfirmFn = std::function<bool(const Confirmation& asked)>;

bool pattern_matches(const std::string& pattern, const std::string& text);
bool rule_matches(const std::string& rule, const std::string& tool, const std::string& target);
std::string guard_target(const std::string& tool, const nlohmann::json& args, bool is_mcp_tool);
bool is_known_tool(const std::string& name);
// The command text of a question: `fired` (the part a rule fired on) first
// when it is not the whole already.
std::string confirmation_command(const std::string& whole, const std::string& fired);

// Absent: the call goes on; otherwise the refusal text the model gets.
// `project_folder` is the run's project folder, when its task names one;
// `run` keeps what the user allowed this run (folders to work in, commands
// to run outside the boundary) and the commands the boundary stopped.
std::optional<std::string> check_tool_call(const std::string& source, const std::string& tool,
                                           const nlohmann::json& args, bool is_mcp_tool, const ConfirmFn& confirm,
                                           const std::optional<std::string>& project_folder = std::nullopt,
                                           RunToolState* run = nullptr);

}  // namespace trovik::agent

#pragma once
// The user's own commands run before and after tool calls.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "agent/guard/guard_config.hpp"

namespace trovik::agent {

struct HookOutcome {
  enum Kind { Pass, Block, Error } kind = Pass;
  std::string text;
  bool failed_to_start = false;
};

bool hook_matches_tool(const std::string& pattern, const std::string& tool);
std::chrono::seconds hook_time_limit(std::uint64_t timeout_seconds);
// The argument text a hook gets in NOLARI_ARGS: whole up to 64 KiB, a marker
// beyond (the kernel refuses larger variables; stdin still has it all).
std::string hook_args_variable(const nlohmann::json& args);

HookOutcome hook_task(const std::string& command, const std::string& stdin_text, const std::string& tool,
                      const std::string& args_text, std::chrono::milliseconds limit);
HookOutcome run_hook(const HookCfg& hook, const std::string& tool, const nlohmann::json& args,
                     const std::string& source);
// Joined output of the matching post-tool hooks, cut to 3,000 characters.
std::optional<std::string> run_post_tool_hooks(const std::string& tool, const nlohmann::json& args,
                                               const std::string& source);

}  // namespace trovik::agent

/*
 * Runs the user's hook commands and turns how each one ended into an outcome. A hook gets the call
 * as JSON on stdin and, in shorter form, in environment variables; its exit code then decides
 * between pass, block and error. Post-tool hooks run one after another in configured order, and
 * their texts are joined into one.
 */
#include "agent/guard/hooks.hpp"

#include <sys/wait.h>

#include "agent/process/shell_process.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

constexpr std::size_t kArgsVariableMax = 64 * 1024;

// Splits at "|" and compares whole trimmed names: "read | edit" matches "read" and "edit", while
// "read*" is no wildcard. Empty alternatives match nothing.
bool hook_matches_tool(const std::string& pattern, const std::string& tool) {
  std::size_t start = 0;
  while (start <= pattern.size()) {
    std::size_t end = pattern.find('|', start);
    if (end == std::string::npos) end = pattern.size();
    std::string_view alternative = util::trim_unicode(std::string_view(pattern).substr(start, end - start));
    if (alternative == "*" || (!alternative.empty() && alternative == tool)) return true;
    start = end + 1;
  }
  return false;
}

std::chrono::seconds hook_time_limit(std::uint64_t t) {
  if (t == 0) return std::chrono::seconds(15);
  // Capped while still unsigned, so a huge value cannot overflow the signed seconds: 500 becomes
  // 120.
  return std::chrono::seconds(std::min<std::uint64_t>(t, 120));
}

std::string hook_args_variable(const nlohmann::json& args) {
  std::string text = args.dump();
  // Replaced whole, not cut, so the variable still holds valid JSON.
  return text.size() > kArgsVariableMax ? std::string(R"({"truncated":true})") : text;
}

static std::string hook_output(const CommandOutput& out) {
  std::string err(util::trim_unicode(out.stderr_text));
  // Errors go first, so they lead the text when a hook writes to both streams.
  std::string all = err.empty() ? out.stdout_text : err + "\n" + out.stdout_text;
  return std::string(util::trim_unicode(all));
}

HookOutcome hook_task(const std::string& command, const std::string& stdin_text, const std::string& tool,
                      const std::string& args_text, std::chrono::milliseconds limit) {
  auto cmd = build_shell_command(command);
  cmd.env.emplace_back("NOLARI_TOOL", tool);
  cmd.env.emplace_back("NOLARI_ARGS", args_text);
  auto started = start_child(cmd, true);
  if (auto* err = std::get_if<std::string>(&started))
    return {HookOutcome::Error, "hook failed to start: " + *err, true};
  Child child = std::get<Child>(started);
  feed_stdin(child, stdin_text);
  // The callback never asks to stop, so only the hook's end or the time limit finishes the wait.
  auto waited = wait_with_timeout(child, limit, [] { return false; });
  if (auto* err = std::get_if<std::string>(&waited)) return {HookOutcome::Error, *err};
  const auto& out = std::get<CommandOutput>(waited);
  if (out.end == WaitEnd::TimedOut)
    return {HookOutcome::Error,
            "hook timed out after " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + "s"};
  // A hook killed by a signal has no exit code to read, so this check comes before WEXITSTATUS.
  if (!out.status || !WIFEXITED(*out.status)) return {HookOutcome::Error, "hook was ended"};
  int code = WEXITSTATUS(*out.status);
  if (code == 0) return {HookOutcome::Pass, hook_output(out)};
  if (code == 2) return {HookOutcome::Block, hook_output(out)};
  return {HookOutcome::Error, "hook exited " + std::to_string(code) + ": " + hook_output(out)};
}

HookOutcome run_hook(const HookCfg& hook, const std::string& tool, const nlohmann::json& args,
                     const std::string& source) {
  nlohmann::json input = {{"args", args}, {"source", source}, {"tool", tool}};
  try {
    // Inside the try because dump() throws on text that is not valid UTF-8; that becomes an error
    // outcome too.
    return hook_task(hook.command, input.dump(), tool, hook_args_variable(args),
                     hook_time_limit(hook.timeout_seconds));
  } catch (const std::exception& e) {
    return {HookOutcome::Error, std::string("hook task failed: ") + e.what()};
  }
}

std::optional<std::string> run_post_tool_hooks(const std::string& tool, const nlohmann::json& args,
                                               const std::string& source) {
  // A copy, so the settings lock is not held while hooks run.
  auto cfg = load_guard_config();
  std::string joined;
  bool any = false;
  for (const auto& hook : cfg.post_tool) {
    if (!hook_matches_tool(hook.tool, tool)) continue;
    auto outcome = run_hook(hook, tool, args, source);
    // The kind is not looked at: block and error texts are joined like passing ones, and silent
    // hooks add no empty line.
    if (util::trim_unicode(outcome.text).empty()) continue;
    if (any) joined += "\n";
    joined += outcome.text;
    any = true;
  }
  if (!any) return std::nullopt;
  return util::elide_middle(joined, 3000);
}

}  // namespace trovik::agent

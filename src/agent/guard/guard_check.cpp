#include "agent/guard/guard_check.hpp"

#include <algorithm>

#include "agent/cmdsafety/classify.hpp"
#include "agent/guard/guard_config.hpp"
#include "agent/guard/hooks.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {
namespace {

const char* const kKnownTools[] = {
    "create_skill",     "run_command",     "read_file",          "write_file",      "edit_file",
    "delete_file",      "list_directory",  "find_files",         "search_in_files", "download_file",
    "web_search",       "web_fetch",       "watch_video",        "capture_screen",  "get_screen_context",
    "list_windows",     "read_app_content", "focus_window",      "find_elements",   "click_element",
    "set_value",        "click",           "double_click",       "scroll",          "type_text",
    "press_key",        "open_url",        "open_app",           "wait",            "get_clipboard",
    "set_clipboard",    "notify",          "request_confirmation", "delegate_to_browser", "check_browser_task",
    "update_plan",      "job_start",       "job_read",           "job_write",       "job_stop",
    "job_list",         "spawn_agents",    "web_search_many",    "web_fetch_many",  "inspect_workspace",
    "remember",         "recall",          "forget",             "app_status",      "undo_edit",
    "ask_research_model"};

bool one_of(const std::string& s, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return s == n; });
}

bool state_changing(const std::string& tool) {
  return one_of(tool, {"write_file", "edit_file", "delete_file", "undo_edit", "create_document", "download_file",
                       "job_start", "job_write", "click", "double_click", "scroll", "type_text", "press_key",
                       "set_value", "click_element", "focus_window", "open_url", "open_app", "set_clipboard",
                       "delegate_to_browser"});
}

bool approval_asks(const std::string& tool) {
  return one_of(tool, {"write_file", "edit_file", "delete_file", "undo_edit", "create_document", "download_file",
                       "job_start", "job_write"});
}

std::string arg_text(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return "";
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : "";
}

std::optional<std::string> sub_agent_role(const std::string& source) {
  if (source.rfind("sub:", 0) != 0) return std::nullopt;
  std::string rest = source.substr(4);
  auto colon = rest.rfind(':');
  return colon == std::string::npos ? rest : rest.substr(colon + 1);
}

}  // namespace

bool is_known_tool(const std::string& name) {
  return std::any_of(std::begin(kKnownTools), std::end(kKnownTools), [&](const char* n) { return name == n; });
}

bool pattern_matches(const std::string& pattern, const std::string& text) {
  std::string p = lower_text(util::trim_unicode(pattern));
  std::string t = lower_text(text);
  if (p.empty()) return false;
  if (p.find('*') == std::string::npos) return t.find(p) != std::string::npos;
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    auto star = p.find('*', start);
    segments.push_back(p.substr(start, star == std::string::npos ? std::string::npos : star - start));
    if (star == std::string::npos) break;
    start = star + 1;
  }
  std::size_t pos = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& segment = segments[i];
    if (segment.empty()) continue;
    if (i == 0) {
      if (t.compare(0, segment.size(), segment) != 0) return false;
      pos = segment.size();
      continue;
    }
    auto found = t.find(segment, pos);
    if (found == std::string::npos) return false;
    pos = found + segment.size();
  }
  if (p.back() == '*') return true;
  const auto& last = segments.back();
  return t.size() >= last.size() && t.compare(t.size() - last.size(), last.size(), last) == 0;
}

bool rule_matches(const std::string& rule, const std::string& tool, const std::string& target) {
  auto colon = rule.find(':');
  if (colon == std::string::npos) return pattern_matches(rule, target);
  std::string prefix(util::trim_unicode(std::string_view(rule).substr(0, colon)));
  std::string pattern = rule.substr(colon + 1);
  if (prefix == "*") return pattern_matches(pattern, target);
  if (is_known_tool(prefix)) return prefix == tool && pattern_matches(pattern, target);
  return pattern_matches(rule, target);
}

std::string guard_target(const std::string& tool, const nlohmann::json& args, bool is_mcp_tool) {
  if (is_mcp_tool) return tool;
  if (tool == "run_command" || tool == "job_start") return arg_text(args, "command");
  if (tool == "job_write") return arg_text(args, "input");
  if (one_of(tool, {"read_file", "write_file", "edit_file", "delete_file", "list_directory", "undo_edit",
                    "create_document", "inspect_workspace"}))
    return arg_text(args, "path");
  if (one_of(tool, {"open_url", "web_fetch", "watch_video"})) return arg_text(args, "url");
  if (tool == "open_app") return arg_text(args, "target");
  if (tool == "download_file") return arg_text(args, "url") + " " + arg_text(args, "path");
  return "";
}

std::optional<std::string> check_tool_call(const std::string& source, const std::string& tool,
                                           const nlohmann::json& args, bool is_mcp_tool, const ConfirmFn& confirm) {
  const GuardConfig cfg = load_guard_config();
  const std::string target = guard_target(tool, args, is_mcp_tool);
  const auto role = sub_agent_role(source);

  for (const auto& rule : cfg.deny)
    if (rule_matches(rule, tool, target))
      return "Blocked by the user's deny rule \"" + rule +
             "\". Do not try to get around it - tell the user what you wanted to do and why it was blocked.";

  const bool read_only_command = is_read_only_command(tool, arg_text(args, "command"));
  const bool researcher = role && *role == "researcher";
  const auto broken_file = guard_file_refusal();
  if (cfg.mode == "read_only" || researcher || broken_file) {
    if (is_mcp_tool || state_changing(tool) || (tool == "run_command" && !read_only_command)) {
      if (broken_file) return *broken_file;
      if (researcher)
        return std::string(
            "This is a read-only research sub-agent: it can read, search and fetch, but not change anything. Report "
            "what you found; the main agent makes the changes.");
      return std::string(
          "Read-only mode is on (Settings -> Agent safety): I can look at things but not change files, run commands "
          "that modify anything, or control the screen. Tell the user what you would do, or ask them to switch the "
          "mode if they want you to make the change.");
    }
  }

  std::optional<std::string> risky;
  // Text typed into a running shell job is a command line like any other.
  if (!is_mcp_tool && (tool == "run_command" || tool == "job_start" || tool == "job_write")) {
    auto verdict = classify_command(cfg.unrestricted, target);
    if (verdict.kind == CommandRisk::Refused) return verdict.text;
    if (verdict.kind == CommandRisk::Risky) risky = verdict.text;
  }

  const bool allowed =
      std::any_of(cfg.allow.begin(), cfg.allow.end(), [&](const std::string& r) { return rule_matches(r, tool, target); });
  const bool asks = is_mcp_tool || approval_asks(tool) || (tool == "run_command" && !read_only_command);
  if (!allowed && ((cfg.mode == "approve" && asks) || risky)) {
    std::string summary =
        util::trim_unicode(target).empty() ? tool : tool + ": " + util::truncate_chars(target, 160);
    std::string question = risky ? "Risky command (" + *risky + "). Allow this? " + summary : "Allow this? " + summary;
    if (!confirm || !confirm(question)) {
      if (risky)
        return std::string(
            "The user declined this risky command. Do not retry it - ask what they would like instead, or stop.");
      return std::string(
          "The user declined this action (approval mode is on). Do not retry it - ask what they would like instead, "
          "or stop.");
    }
  }

  for (const auto& hook : cfg.pre_tool) {
    if (!hook_matches_tool(hook.tool, tool)) continue;
    auto outcome = run_hook(hook, tool, args, source);
    // A hook that cannot start must not let the call through unchecked.
    if (outcome.kind == HookOutcome::Block || outcome.failed_to_start)
      return "A pre-tool hook blocked this call: " + (outcome.text.empty() ? std::string("(no message)") : outcome.text);
  }
  return std::nullopt;
}

}  // namespace trovik::agent

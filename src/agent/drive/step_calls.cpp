// The tool calls of one reply, one after another: label, guard, the screen
// hold, the run itself, settle and screenshot, hooks, judging, tally.
#include <sstream>

#include "agent/confirm.hpp"
#include "agent/drive/gui_step.hpp"
#include "agent/drive/step_loop_class.hpp"
#include "agent/drive/tool_gating.hpp"
#include "agent/guard/guard_check.hpp"
#include "agent/guard/hooks.hpp"
#include "agent/plan.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "agent/tools/dispatch.hpp"
#include "agent/tools/label.hpp"
#include "agent/undo/snapshots.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

// Calls that are meant to be made again and again never count as repeats.
bool counts_repeats(const std::string& name) {
  for (const char* n : {"wait", "job_read", "job_list", "update_plan", "check_browser_task", "request_confirmation"})
    if (name == n) return false;
  return true;
}

// A tool's text may end with 0x01 "DIFF +a -r": lines added and removed.
std::string take_line_change(const std::string& text, PhaseTally& tally) {
  auto at = text.find("\x01" "DIFF ");
  if (at == std::string::npos) return text;
  std::istringstream in(text.substr(at + 6));
  std::string added, removed;
  auto number = [](std::string t) -> std::optional<std::uint32_t> {
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    if (t.empty() || t.size() > 10 || t.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    auto v = std::stoull(t);
    if (v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  };
  if (in >> added >> removed) {
    auto a = number(added), r = number(removed);
    if (a && r) tally.add_line_change(*a, *r);
  }
  // Only the marker goes: what follows it (the edit check's problem count) stays.
  std::size_t end = at + 6;
  for (int token = 0; token < 2; ++token) {
    while (end < text.size() && text[end] == ' ') ++end;
    while (end < text.size() && text[end] != ' ') ++end;
  }
  return text.substr(0, at) + text.substr(end);
}

}  // namespace

StepLoop::Ending StepLoop::apply_tool_calls(const ToolCalls& calls, json& results, StepVerdict& verdict) {
  GuiBatch gui(calls);
  for (std::size_t call = 0; call < calls.size(); ++call) {
    if (take_cancel_request(in_.source)) return stopped_by_user(true);
    if (calls[call].first == "update_plan")
      apply_plan_update(calls[call].second, results, verdict);
    else
      apply_call(call, gui, calls, results, verdict);
  }
  return std::nullopt;
}

void StepLoop::apply_plan_update(const json& args, json& results, StepVerdict& verdict) {
  auto update = apply_update_plan(ledger_.plan, args);
  if (!update.progress.empty()) emit_progress(in_.app, in_.source, "plan", update.progress);
  push_recent_action(ledger_, "updated plan", true, std::nullopt);
  verdict.progress |= update.progressed;
  results.push_back({{"functionResponse", {{"name", "update_plan"}, {"response", update.response}}}});
}

void StepLoop::apply_call(std::size_t index, GuiBatch& gui, const ToolCalls& calls, json& results,
                          StepVerdict& verdict) {
  const auto& [name, args] = calls[index];
  ++ledger_.actions;
  // A name outside this run's catalogue (made up, or taken out for the
  // run) is answered here: never labelled, guarded, hooked or run.
  const bool built_in = offers_tool(in_.full, name);
  const bool mcp = !built_in && is_mcp_tool(name);
  const bool in_catalogue = built_in || mcp;
  if (built_in && !offers_tool(ctx_, name)) widen_tool_set(in_.source, in_.full, ctx_, widened_);
  std::string label = tool_step_label(name, args);
  JudgedCall judged{name, label, args, 0, mcp};
  ToolOutcome outcome;
  std::optional<std::string> undo_warning;
  if (!in_catalogue) {
    outcome = outcome_error("Unknown tool: " + name);
  } else {
    emit_progress(in_.app, in_.source, "tool", label);
    if (auto skip = gui.skipped(index)) {
      push_recent_action(ledger_, label, false, "skipped (batched)");
      results.push_back(*skip);
      return;
    }
    if (counts_repeats(name)) judged.repeat_count = judge_.count_repeat(name, args);
    auto confirm = [&](const Confirmation& c) {
      return request_confirmation(in_.app, in_.source, c.question, c.command);
    };
    bool executed = false;
    if (auto refusal = check_tool_call(in_.source, name, args, mcp, confirm, in_.tool_state.project_folder, &in_.tool_state)) {
      outcome = outcome_error(*refusal);
    } else if (auto held = gui.before(index, in_.app, in_.source, in_.sleep); !held) {
      outcome = outcome_error(held.error().message);
    } else if (mcp || name == "mcp_search") {
      outcome = run_mcp_tool(name, args);
    } else {
      auto snapshot = snapshot_before_change(in_.source, name, args);
      undo_warning = snapshot.warning;
      outcome = execute_tool(tools_, name, args);
      executed = true;
      if (snapshot.pending) finish_snapshot(*snapshot.pending, !outcome.is_error());
    }
    gui.after(index, outcome, executed, in_.tool_state, in_.source, in_.sleep);
    if (outcome.image) judge_.note_screenshot(*outcome.image, verdict);
  }
  json value = outcome.value.is_object() ? outcome.value : json{{"result", outcome.value}};
  if (undo_warning) value["undo_warning"] = *undo_warning;
  if (in_catalogue && !value.contains("error"))
    if (auto hooks = run_post_tool_hooks(name, args, in_.source)) value["hook_output"] = *hooks;
  judge_.judge(judged, value, ledger_, verdict, project_);
  tally_.count(name);
  std::string shown = take_line_change(outcome.text, tally_);
  emit_progress(in_.app, in_.source, "tool-result", truncate_with_total(shown, 300));
  results.push_back({{"functionResponse", {{"name", name}, {"response", value}}}});
  append_screenshot_parts(results, outcome.image);
}

}  // namespace trovik::agent

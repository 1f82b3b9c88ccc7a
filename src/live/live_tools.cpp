/*
 * Narrows the agent's tool catalogue to what a live session may use, and runs the function calls
 * that come back. run_batch passes the calls in order to answer_call, which settles refusals
 * itself and hands the rest to run_tool; that one coerces the arguments, lets guarded_outcome
 * clear and execute the call, and records the result. The gui_failed flag lasts for one batch,
 * while the action and failure counts in LiveSessionState carry over to later batches. A refused
 * call still gets its response, as an "error" value.
 */
#include "live/live_tools.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "agent/confirm.hpp"
#include "agent/drive/gui_step.hpp"
#include "agent/drive/hold_wait.hpp"
#include "agent/guard/guard_check.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/tools/coerce.hpp"
#include "agent/tools/dispatch.hpp"
#include "agent/tools/label.hpp"
#include "input/input_hold.hpp"
#include "shield/banner.hpp"

namespace trovik::live {

using nlohmann::json;

namespace {

constexpr std::uint32_t kActionLimit = 300;

constexpr std::array<std::string_view, 22> kLiveTools = {
    "click",         "double_click", "scroll",           "type_text",     "press_key",     "open_url",
    "open_app",      "focus_window", "list_windows",     "find_elements", "click_element", "set_value",
    "read_app_content", "wait",      "get_clipboard",    "set_clipboard", "web_search",    "web_fetch",
    "request_confirmation", "notify", "delegate_to_browser", "check_browser_task"};

bool is_browser_tool(std::string_view name) { return name == "delegate_to_browser" || name == "check_browser_task"; }

json task_done_declaration() {
  return {
      {"name", "task_done"},
      {"description",
       "End the live session. Call when the task is finished (after checking the latest frame), or when it cannot be "
       "finished (success=false, say why and what is left)."},
      {"parameters",
       {{"type", "object"},
        {"properties",
         {{"summary",
           {{"type", "string"}, {"description", "One or two sentences: what was done, and anything the user should know."}}},
          {"success", {{"type", "boolean"}, {"description", "false when the task could not be completed."}}}}},
        {"required", {"summary"}}}},
  };
}

// The search resumes behind the inserted text, so `to` may contain `from` without looping. `from`
// must not be empty, as an empty string matches at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

const char* const kUserBusyText =
    "The user is using the mouse or keyboard right now, so this action was NOT performed. Wait a few seconds (wait "
    "tool) and try again.";

}  // namespace

bool is_live_tool(const std::string& name) {
  return std::find(kLiveTools.begin(), kLiveTools.end(), name) != kLiveTools.end();
}

json live_tool_declarations(bool with_behavior, bool browser_tools) {
  json out = json::array();
  json all = agent::tool_declarations();
  for (const auto& d : all.is_array() ? all : json::array()) {
    auto name = d.is_object() ? d.find("name") : d.end();
    if (!d.is_object() || name == d.end() || !name->is_string()) continue;
    const auto& n = name->get_ref<const std::string&>();
    if (!is_live_tool(n) || (!browser_tools && is_browser_tool(n))) continue;
    out.push_back(d);
  }
  // Added after the filter because task_done is not in kLiveTools: answer_call handles it by name
  // before that list is consulted. It is declared even when the catalogue yields nothing.
  out.push_back(task_done_declaration());
  for (auto& d : out) {
    if (auto desc = d.find("description"); desc != d.end() && desc->is_string()) {
      std::string text = desc->get<std::string>();
      // The swaps need the catalogue's exact wording. A description phrased differently goes out
      // unchanged, still speaking of screenshots, so both places must be edited together.
      replace_all(text, "relative to the most recent screenshot's", "relative to the latest video frame's");
      replace_all(text,
                  "The result automatically includes a fresh after-screenshot: inspect it to verify the click did what "
                  "you intended.",
                  "A fresh frame is sent right before the result: check it.");
      *desc = text;
    }
    if (with_behavior) d["behavior"] = "BLOCKING";
  }
  return out;
}

// The runner keeps `state` by reference and the two pointers as given, so all of them must outlive
// it. An empty `execute` selects the agent's own dispatcher.
LiveToolRunner::LiveToolRunner(platform::App* app, const backend::BackendClient* backend, std::string source,
                               LiveSessionState& state, LiveToolExecutor execute)
    : app_(app), backend_(backend), source_(std::move(source)), state_(state), execute_(std::move(execute)) {
  if (!execute_) execute_ = [](agent::ToolContext& ctx, const std::string& name, const json& args) {
    return agent::execute_tool(ctx, name, args);
  };
}

LiveBatch LiveToolRunner::run_batch(const std::vector<LiveFunctionCall>& calls) {
  LiveBatch batch;
  bool gui_failed = false;
  for (const auto& call : calls) {
    batch.responses.push_back(live_tool_response(call, answer_call(call, gui_failed)));
    // The delay goes by the call's name alone, so a refused or failed call counts too. Each delay
    // is capped before the comparison: 400 and 3000 give 2500.
    if (auto settle = agent::gui_settle_delay(call.name))
      batch.settle_ms = std::max(batch.settle_ms.value_or(0), std::min<std::uint32_t>(*settle, 2500));
  }
  return batch;
}

json LiveToolRunner::answer_call(const LiveFunctionCall& call, bool& gui_failed) {
  // Comes before the other checks, so the model can still close the session after a cancel, a
  // failed screen action or the action limit. An absent or non-string summary is stored as an
  // empty string, which still marks the session as done.
  if (call.name == "task_done") {
    auto summary = call.args.is_object() ? call.args.find("summary") : call.args.end();
    state_.done_summary = call.args.is_object() && summary != call.args.end() && summary->is_string()
                              ? summary->get<std::string>()
                              : std::string();
    auto success = call.args.is_object() ? call.args.find("success") : call.args.end();
    // Only an explicit boolean false marks the task as unfinished; a missing or non-boolean value
    // counts as success.
    state_.done_success = !(call.args.is_object() && success != call.args.end() && success->is_boolean() &&
                            !success->get<bool>());
    return {{"result", "Session ending."}};
  }
  if (agent::is_cancelled(source_)) return {{"error", "Stopped by the user."}};
  if (!is_live_tool(call.name)) return {{"error", call.name + " is not available in live mode."}};
  // After a failed screen action the rest of the batch is held back, calls that leave the screen
  // alone included, because the model chose them before it could see the failure.
  if (gui_failed)
    return {{"error",
             "Not performed: an earlier action in this same call failed. Look at the latest frame and send it again "
             "if still needed."},
            {"skipped", true}};
  // Counted after the refusals above, so those do not use up the limit. Call 300 still runs; 301
  // and later ones are refused but keep raising the count.
  if (++state_.action_count > kActionLimit)
    return {{"error",
             "The live session's action limit was reached. Call task_done now: say what was done and what is left."}};
  return run_tool(call.name, call.args, gui_failed);
}

// Takes the steps in a fixed order: the guard check, with a confirmation if it asks for one, then
// for screen tools the banner, the input hold and the wait for the user to be idle. Each step can
// end the call with an error outcome before execute_ is reached. Without an app the banner steps
// are skipped, but the hold is still required.
agent::ToolOutcome LiveToolRunner::guarded_outcome(const std::string& name, const json& args, bool gui) {
  auto confirm = [&](const agent::Confirmation& c) {
    return agent::request_confirmation(app_, source_, c.question, c.command);
  };
  if (auto refusal = agent::check_tool_call(source_, name, args, false, confirm)) return agent::outcome_error(*refusal);
  if (gui) {
    if (app_) shield::show_working_banner(*app_, source_);
    if (auto held = agent::wait_for_input_hold(app_, source_); !held) return agent::outcome_error(held.error().message);
    if (app_ && shield::await_banner_ready(std::chrono::seconds(25), *app_, source_, 600))
      return agent::outcome_error(kUserBusyText);
  }
  agent::ToolContext ctx{app_, backend_, source_, &state_.tools};
  agent::ToolOutcome outcome = execute_(ctx, name, args);
  if (gui) input::touch_input_hold(source_);
  return outcome;
}

json LiveToolRunner::run_tool(const std::string& name, const json& raw_args, bool& gui_failed) {
  json args = agent::coerce_tool_args(name, raw_args);
  std::string label = agent::tool_step_label(name, args);
  agent::emit_progress(app_, source_, "tool", label);
  const bool gui = agent::is_gui_tool(name);
  agent::ToolOutcome outcome = guarded_outcome(name, args, gui);
  // The response must be an object, so a plain value such as "ok" becomes {"result": "ok"}.
  // Failure is then read from the "error" key alone.
  json value = outcome.value.is_object() ? outcome.value : json{{"result", outcome.value}};
  const bool failed = value.contains("error");
  if (failed) {
    // The signature uses the coerced arguments, so two spellings that coerce to the same values
    // count as the same action. The replace handler keeps invalid UTF-8 from making dump throw.
    std::string signature = name + ":" + args.dump(-1, ' ', false, json::error_handler_t::replace);
    // The first failure stores 0, an identical second one 1 and a third 2, which is when the hint
    // appears. A different failing call starts again at 0, and a success clears both fields.
    state_.same_failure_count = state_.last_failure == signature ? state_.same_failure_count + 1 : 0;
    if (state_.same_failure_count > 1)
      value["hint"] = "This exact action failed several times. Do something different, or call task_done with success=false.";
    state_.last_failure = signature;
    if (gui) gui_failed = true;
  } else {
    state_.last_failure.reset();
    state_.same_failure_count = 0;
  }
  state_.actions.push_back(std::string(failed ? "\u2717 " : "\u2713 ") + label);
  agent::emit_progress(app_, source_, "tool-result", agent::truncate_with_total(outcome.text, 300));
  return value;
}

}  // namespace trovik::live

// How a run ends: its limits, the stop rules after a step, a cancel, and the
// wrap-up turn that lets the model report before it stops.
#include "agent/checkpoint.hpp"
#include "agent/drive/model_step.hpp"
#include "agent/drive/step_loop_class.hpp"
#include "agent/progress.hpp"
#include "util/text.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

std::string reply_text_joined(const json& reply) {
  std::string out;
  if (!reply.is_object() || !reply.contains("parts") || !reply["parts"].is_array()) return out;
  for (const auto& p : reply["parts"])
    if (p.is_object() && p.contains("text") && p["text"].is_string()) {
      std::string t(util::trim_unicode(p["text"].get<std::string>()));
      if (!t.empty()) out += (out.empty() ? "" : "\n\n") + t;
    }
  return out;
}

}  // namespace

StepLoop::Ending StepLoop::limits_reached() {
  const bool within_time = elapsed_secs() < time_limit_;
  if (within_time && steps_ < step_budget_) return std::nullopt;
  const std::uint64_t since = steps_since_progress();
  if (!within_time) return wrap_up("it has been running for " + std::to_string(time_limit_ / 60) + " minutes");
  if (step_budget_ >= max_steps_) return wrap_up("it reached the maximum of " + std::to_string(max_steps_) + " steps");
  if (since >= 15) return wrap_up("the last " + std::to_string(since) + " steps made no visible progress");
  step_budget_ = std::min(max_steps_, step_budget_ + 15);
  emit_progress(in_.app, in_.source, "thinking",
                "Still making progress - continuing (step budget now " + std::to_string(step_budget_) + ")");
  return std::nullopt;
}

StepLoop::Ending StepLoop::stop_rules(const StepVerdict& verdict) {
  if (!verdict.progress && judge_.highest_repeat() >= 6)
    return wrap_up("it kept repeating the same action without anything changing");
  if (no_progress_ >= 12)
    return wrap_up("the last " + std::to_string(no_progress_) + " steps made no visible progress (it looks stuck)");
  return std::nullopt;
}

LoopOutcome StepLoop::stopped_by_user(bool between_calls) {
  emit_phase_summary(in_.app, in_.source, tally_);
  emit_progress(in_.app, in_.source, "done", "Stopped");
  return {false, stopped_by_user_message(between_calls), RunEnd::Stopped, {}};
}

LoopOutcome StepLoop::stopped_early(const std::string& reason) {
  emit_phase_summary(in_.app, in_.source, tally_);
  emit_progress(in_.app, in_.source, "done", "Stopped before finishing");
  return {false, stopped_early_message(ledger_, reason), RunEnd::Incomplete, {}};
}

LoopOutcome StepLoop::wrap_up(const std::string& reason) {
  emit_phase_summary(in_.app, in_.source, tally_);
  save_checkpoint(in_.source, in_.task, "incomplete", ledger_);
  emit_progress(in_.app, in_.source, "thinking", "Wrapping up: " + reason);
  history_push_user_text(history_,
                         "[SYSTEM] The run is stopping now: " + reason +
                             ". Do NOT call any tools. Reply in plain text (Markdown) with: (1) what you completed, "
                             "with the evidence you saw; (2) what is still left to do; (3) any data or answers the "
                             "user asked for. Be specific and brief.");
  drop_old_screenshots(history_, 1);
  StepContext bare = ctx_;
  bare.tool_names.clear();
  bare.tools = json::array();
  ModelStepInput step{std::nullopt, in_.app, in_.backend, &bare, &history_, in_.source,
                      [this] { return steps_summary(ledger_, 30); }, in_.sleep};
  auto reply = model_step(step);
  std::string text = reply ? reply_text_joined(*reply) : "";
  emit_progress(in_.app, in_.source, "done", "Stopped before finishing");
  return {false, text.empty() ? stopped_early_message(ledger_, reason) : text + continue_line(), RunEnd::Incomplete, {}};
}

}  // namespace trovik::agent

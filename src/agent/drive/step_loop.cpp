#include "agent/drive/step_loop.hpp"

#include "agent/checkpoint.hpp"
#include "agent/drive/context_blocks.hpp"
#include "agent/drive/model_step.hpp"
#include "agent/drive/step_loop_class.hpp"
#include "agent/drive/tool_gating.hpp"
#include "agent/memory.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "agent/tool_base/outcome.hpp"
#include "agent/tools/coerce.hpp"
#include "context/build_settings.hpp"
#include "mcp/session.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

bool is_goal_task(const std::string& task) { return task.find("[GOAL MODE]") != std::string::npos; }

std::optional<std::string> usable_project(const std::string& task) {
  auto project = parse_project_folder_prefix(task);
  if (project && util::trim_unicode(*project).empty()) return std::nullopt;
  return project;
}

void strip_run_status(History& h) {
  for (auto& e : h)
    if (is_tool_result_entry(e))
      for (auto& p : e["parts"])
        if (function_response_of(p) && p["functionResponse"]["response"].is_object())
          p["functionResponse"]["response"].erase("run_status");
}

}  // namespace

LoopOutcome drive_agent_loop(LoopInput& in) {
  // The run's requests carry its cancel token, so Stop ends a model step,
  // fetch or MCP call in flight instead of waiting for its answer.
  auto cancel = run_cancel_token(in.source);
  if (in.mcp) in.mcp->cancel = cancel;
  if (!in.backend) return StepLoop(in).run();
  backend::BackendClient run_backend = *in.backend;
  run_backend.cancel = cancel;
  struct Restore {
    LoopInput& in;
    const backend::BackendClient* shared;
    ~Restore() { in.backend = shared; }
  } restore{in, in.backend};
  in.backend = &run_backend;
  return StepLoop(in).run();
}

StepLoop::StepLoop(LoopInput& in)
    : in_(in),
      history_(*in.history),
      ledger_(*in.ledger),
      start_(in.now()),
      max_steps_(is_goal_task(in.task) ? 400 : 120),
      // The end-to-end build compiles in a short limit of its own.
      time_limit_(build::agent_time_limit_secs > 0 ? build::agent_time_limit_secs
                                                   : (is_goal_task(in.task) ? 10800 : 1800)),
      project_(parse_project_folder_prefix(in.task)),
      task_words_(normalize_words(strip_project_folder_prefix(in.task))),
      ctx_(gate_tools(in.full, strip_project_folder_prefix(in.task), in.browser_linked)),
      tools_{in.app, in.backend, in.source, &in.tool_state} {
  auto project = usable_project(in.task);
  set_run_project(in.source, project ? std::optional<std::string>(project_key(*project)) : std::nullopt);
  if (project) in.tool_state.project_folder = project;
  widened_ = ctx_.tool_names.size() >= in.full.tool_names.size();
}

const char* run_end_name(RunEnd end) {
  switch (end) {
    case RunEnd::Incomplete:
      return "incomplete";
    case RunEnd::Stopped:
      return "stopped";
    case RunEnd::Failed:
      return "failed";
    case RunEnd::Done:
      break;
  }
  return "done";
}

LoopOutcome StepLoop::run() {
  for (;;)
    if (auto ending = step()) {
      ending->earlier_answers = std::move(earlier_answers_);
      return *ending;
    }
}

StepLoop::Ending StepLoop::step() {
  if (auto ending = begin_step()) return ending;
  auto answer = ask_model();
  if (!answer) return model_failed(answer.error().message);

  Reply reply = read_reply(*answer);
  if (reply.kept.empty()) return nudge_empty_reply();
  empty_replies_ = 0;
  history_.push_back({{"role", "model"}, {"parts", reply.kept}});
  if (reply.calls.empty()) return judge_answer(reply.text);

  if (has_real_words(reply.text)) {
    emit_phase_summary(in_.app, in_.source, tally_);
    emit_progress(in_.app, in_.source, "thinking", truncate_with_total(reply.text, 400));
  }
  strip_run_status(history_);
  json results = json::array();
  StepVerdict verdict;
  if (auto ending = apply_tool_calls(reply.calls, results, verdict)) return ending;
  return end_step(std::move(results), verdict);
}

StepLoop::Ending StepLoop::begin_step() {
  if (take_cancel_request(in_.source)) {
    auto out = stopped_by_user(false);
    save_checkpoint(in_.source, in_.task, "cancelled", ledger_);
    return out;
  }
  steer_with_updates();
  if (auto ending = limits_reached()) return ending;
  ++steps_;
  ledger_.steps = steps_;
  offer_loaded_mcp_tools();
  drop_old_screenshots(history_, 2);
  return std::nullopt;
}

StepResult StepLoop::ask_model() {
  std::optional<std::uint32_t> thinking;
  if (steps_ == 1 || fresh_input_ || judge_.failed_call_streak >= 2 || no_progress_ >= 6) thinking = 1024;
  fresh_input_ = false;
  ModelStepInput step{thinking, in_.app, in_.backend, &ctx_, &history_, in_.source,
                      [this] { return steps_summary(ledger_, 30); }, in_.sleep};
  return model_step(step);
}

StepLoop::Reply StepLoop::read_reply(const json& answer) const {
  Reply reply;
  if (!answer.is_object() || !answer.contains("parts") || !answer["parts"].is_array()) return reply;
  for (const auto& p : answer["parts"]) {
    if (!p.is_object()) continue;
    if (p.contains("text") && p["text"].is_string() && !util::trim_unicode(p["text"].get<std::string>()).empty()) {
      reply.text += p["text"].get<std::string>();
      reply.kept.push_back(p);
    } else if (p.contains("functionCall")) {
      const json& fc = p["functionCall"];
      std::string name = util::json_text_or(fc, "name");
      json args = fc.is_object() && fc.contains("args") ? fc["args"] : json::object();
      reply.calls.emplace_back(name, coerce_tool_args(name, args));
      reply.kept.push_back(p);
    }
  }
  return reply;
}

StepLoop::Ending StepLoop::model_failed(const std::string& error) {
  if (take_cancel_request(in_.source)) return stopped_by_user(false);
  if (ledger_.actions == 0) return LoopOutcome{true, error};
  emit_phase_summary(in_.app, in_.source, tally_);
  emit_progress(in_.app, in_.source, "error", truncate_with_total(error, 200));
  emit_progress(in_.app, in_.source, "done", "Stopped before finishing");
  return LoopOutcome{false,
                     stopped_early_message(ledger_, "the AI service kept failing (" + util::truncate_chars(error, 160) + ")"),
                     RunEnd::Failed, {}};
}

StepLoop::Ending StepLoop::end_step(json results, const StepVerdict& verdict) {
  last_step_failed_ = verdict.failed;
  if (verdict.progress) {
    last_progress_step_ = ledger_.steps;
    no_progress_ = 0;
  } else {
    ++no_progress_;
  }
  const bool can_extend = step_budget_ < max_steps_ && elapsed_secs() < time_limit_;
  json status = run_status(ledger_.plan);
  status["step"] = std::to_string(ledger_.steps) + " of " + std::to_string(step_budget_) +
                   (can_extend ? " (extends while you make progress)" : " (final budget)");
  if (project_) status["project_folder"] = *project_;
  if (no_progress_ >= 6)
    status["warning"] = "No progress in the last " + std::to_string(no_progress_) +
                        " steps (no new data, no visible change). Re-think: re-check the state, re-plan, and try a "
                        "genuinely different route.";
  else if (verdict.warning)
    status["warning"] = *verdict.warning;
  for (auto it = results.rbegin(); it != results.rend(); ++it)
    if (it->contains("functionResponse") && (*it)["functionResponse"]["response"].is_object()) {
      (*it)["functionResponse"]["response"]["run_status"] = status;
      break;
    }
  history_.push_back({{"role", "user"}, {"parts", std::move(results)}});
  save_checkpoint(in_.source, in_.task, "running", ledger_);

  if (judge_.failed_call_streak > 1 || no_progress_ > 5) widen_tool_set(in_.source, in_.full, ctx_, widened_);
  nudge_after_failures();
  if (auto ending = stop_rules(verdict)) return ending;
  nudge_almost_out(can_extend);
  keep_history_small();
  return std::nullopt;
}

void StepLoop::keep_history_small() {
  shorten_old_results(history_, 3, shortened_results_);
  if (compact_history(history_, steps_summary(ledger_, 30), false)) {
    shortened_results_ = 0;
    emit_progress(in_.app, in_.source, "thinking", "Compacting older steps to keep the context small\u2026");
  }
}

std::int64_t StepLoop::elapsed_secs() const {
  return std::chrono::duration_cast<std::chrono::seconds>(in_.now() - start_).count();
}

std::uint64_t StepLoop::steps_since_progress() const {
  return ledger_.steps > last_progress_step_ ? ledger_.steps - last_progress_step_ : 0;
}

}  // namespace trovik::agent

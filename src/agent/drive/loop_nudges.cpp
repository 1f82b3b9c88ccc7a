// The notes the loop adds to the history to steer the model.
#include "agent/drive/step_loop_class.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "agent/tool_base/outcome.hpp"

namespace trovik::agent {

std::string StepLoop::announce_updates(const std::vector<std::string>& updates) {
  emit_phase_summary(in_.app, in_.source, tally_);
  std::string joined;
  for (const auto& u : updates) {
    emit_progress(in_.app, in_.source, "thinking", "You said: " + truncate_with_total(u, 200));
    joined += (joined.empty() ? "" : "\n") + u;
  }
  return joined;
}

void StepLoop::steer_with_updates() {
  auto updates = take_user_updates(in_.source);
  if (updates.empty()) return;
  std::string joined = announce_updates(updates);
  history_push_user_text(
      history_,
      "[USER UPDATE - sent while you were working; it takes priority over earlier instructions.]\n" + joined +
          "\n\nHow to treat it: a CORRECTION (wrong thing / different way) -> drop the conflicting plan now; an "
          "ADDITION (also do X) -> add it to the plan and finish the current step first; a QUESTION or "
          "clarification request -> answer it in one short line in your next reply, then keep working; extra "
          "DETAIL or an explanation -> fold it into what you are doing; STOP or PAUSE -> stop, say where you are "
          "and what is left. Say in one line what you changed.");
  fresh_input_ = true;
}

StepLoop::Ending StepLoop::nudge_empty_reply() {
  ++empty_replies_;
  if (empty_replies_ >= 4) {
    if (ledger_.actions != 0) {
      auto out = stopped_early("the AI kept returning empty responses");
      out.end = RunEnd::Failed;
      return out;
    }
    return LoopOutcome{true,
                       "The model kept returning empty responses. This can happen under heavy load - wait a moment "
                       "and try again, or try a smaller/more specific task."};
  }
  emit_progress(in_.app, in_.source, "thinking",
                "The model returned an empty response - retrying (" + std::to_string(empty_replies_) + "/3)\u2026");
  history_push_user_text(history_,
                         "[SYSTEM NOTE] Your last turn had no content (no text, no tool call). Please continue: "
                         "call a tool if you need more information, or give a plain-text final answer if the task "
                         "is already done.");
  return std::nullopt;
}

void StepLoop::nudge_after_failures() {
  if (judge_.failed_call_streak <= 3) return;
  judge_.failed_call_streak = 0;
  emit_progress(in_.app, in_.source, "thinking", "Several steps failed in a row - rethinking the approach\u2026");
  history_push_user_text(history_,
                         "[SYSTEM NOTE] Several tool calls in a row failed. Stop retrying this approach: re-check "
                         "the current state, reconsider the plan, and try a genuinely different route. If the "
                         "task truly can't be done, finish now with a plain-text explanation of what's blocking "
                         "it.");
}

void StepLoop::nudge_almost_out(bool can_extend) {
  std::uint64_t left = step_budget_ > ledger_.steps ? step_budget_ - ledger_.steps : 0;
  if (left == 2 && !(steps_since_progress() < 15 && can_extend))
    history_push_user_text(history_,
                           "[SYSTEM NOTE] You're almost out of steps. Do at most one more essential action, then "
                           "verify the outcome and give your final plain-text answer - state clearly what you "
                           "completed and what is left.");
}

}  // namespace trovik::agent

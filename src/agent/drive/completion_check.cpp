// A reply with text and no tool calls is the model's final answer: checked
// once or twice against what the run did before it is taken.
#include "agent/checkpoint.hpp"
#include "agent/drive/step_loop_class.hpp"
#include "agent/drive/tool_gating.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "agent/tool_base/outcome.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

namespace {

const char* const kGivingUp[] = {"couldn't", "could not", "couldnt", "unable", "failed", "cannot", "can't",
                                 "cant", "blocked", "not able", "wasn't able", "was not able", "didn't work",
                                 "did not work", "impossible", "no way to", "wasn't possible"};
const char* const kDone[] = {"done", "complete", "completed", "finished", "success", "successful", "successfully",
                             "sent", "posted", "published", "added", "saved", "submitted", "created", "updated",
                             "filled", "booked", "ordered", "scheduled", "replied", "uploaded", "all set",
                             "installed", "fixed", "edited", "wrote", "written", "moved", "renamed", "deleted",
                             "removed", "downloaded", "configured", "deployed", "committed", "resolved", "is now",
                             "are now"};
const char* const kAction[] = {"send", "post", "reply", "respond", "fill", "submit", "add", "create", "book",
                               "order", "buy", "click", "type", "write", "upload", "delete", "remove", "sign up",
                               "register", "apply", "schedule", "subscribe", "publish", "save", "update", "change",
                               "set up", "setup", "enable", "disable", "install", "uninstall", "move", "rename",
                               "edit", "fix", "run", "build", "start", "launch", "download", "copy", "commit",
                               "deploy", "configure", "implement", "refactor", "make", "generate", "open", "close",
                               "organize", "clean", "convert"};

}  // namespace

std::vector<std::string> StepLoop::completion_concerns(const std::string& text) const {
  std::string t = normalize_words(std::string_view(text).substr(0, util::byte_offset(text, 400)));
  std::vector<std::string> concerns;
  if (contains_any_phrase(t, kGivingUp)) {
    if (ledger_.steps <= 14 && ledger_.errors != 0)
      concerns.push_back(
          "You're giving up fairly early. Before reporting failure, make sure you tried a genuinely different "
          "route: a different command or tool, checking the path/prerequisites, the terminal instead of the GUI, "
          "a direct URL, or web_search for how it's normally done.");
    return concerns;
  }
  if (last_step_failed_)
    concerns.push_back(
        "Your most recent tool call FAILED (error or non-zero exit code) and nothing since shows it was fixed - "
        "the last thing you tried did not work.");
  if (!contains_any_phrase(t, kDone)) return concerns;
  if (contains_any_phrase(task_words_, kAction) && ledger_.effects == 0)
    concerns.push_back(
        "You're reporting the task as done, but no state-changing action (write/edit a file, a successful "
        "command, a click/typing, a browser task…) has succeeded in this run. If the task genuinely needed no "
        "change, say so explicitly; otherwise do the work.");
  const auto& plan = ledger_.plan.plan;
  std::uint64_t done = ledger_.plan.plan_done;
  if (!plan.empty() && done < plan.size()) {
    std::string left;
    for (std::size_t i = done; i < plan.size(); ++i)
      left += (left.empty() ? "" : ", ") + ("\"" + util::truncate_chars(plan[i], 80) + "\"");
    concerns.push_back("Your own plan still has " + std::to_string(plan.size() - done) + " unfinished step(s): " +
                       left + ". If they're actually done, verify and call update_plan with completed=" +
                       std::to_string(plan.size()) + ".");
  }
  return concerns;
}

StepLoop::Ending StepLoop::judge_answer(const std::string& text) {
  auto concerns = completion_concerns(text);
  if (!concerns.empty() && completion_checks_ <= 1 && steps_ + 1 < step_budget_) {
    ++completion_checks_;
    fresh_input_ = true;
    widen_tool_set(in_.source, in_.full, ctx_, widened_);
    emit_phase_summary(in_.app, in_.source, tally_);
    emit_progress(in_.app, in_.source, "thinking", "Checking the result before finishing\u2026");
    std::string note = "[SYSTEM] Completion check before you finish.\n";
    if (!ledger_.plan.done_when.empty()) note += "Definition of done: " + ledger_.plan.done_when + "\n";
    std::string list;
    for (const auto& c : concerns) list += (list.empty() ? "" : "\n- ") + c;
    note += "Concerns:\n- " + list + "\n\n";
    note +=
        "If the goal really is met, confirm it with a fresh observation (re-run the check, read_file the result, "
        "capture_screen) and then give your final answer. If it isn't met, keep working now - you still have "
        "steps left. If it truly can't be done, say exactly what blocks it.";
    history_push_user_text(history_, note);
    return std::nullopt;
  }
  auto late = take_user_updates(in_.source);
  if (late.empty() || steps_ + 1 >= step_budget_) {
    emit_phase_summary(in_.app, in_.source, tally_);
    emit_progress(in_.app, in_.source, "done", "Done");
    delete_checkpoint(in_.source);
    return LoopOutcome{false, text};
  }
  std::string joined = announce_updates(late);
  // The model reads its answer back inside the update; the user keeps it too.
  earlier_answers_.push_back({text, joined});
  history_push_user_text(history_,
                         "[USER UPDATE - sent just as you finished. Treat it as the next instruction and "
                         "continue; your previous answer was:]\n" +
                             truncate_with_total(text, 1500) + "\n\n[UPDATE]\n" + joined);
  fresh_input_ = true;
  return std::nullopt;
}

}  // namespace trovik::agent

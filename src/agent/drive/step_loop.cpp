#include "agent/drive/step_loop.hpp"

#include <glib.h>

#include <map>
#include <set>
#include <sstream>

#include "agent/checkpoint.hpp"
#include "agent/confirm.hpp"
#include "agent/drive/context_blocks.hpp"
#include "agent/drive/gui_step.hpp"
#include "agent/drive/outcome_eval.hpp"
#include "agent/drive/tool_gating.hpp"
#include "agent/guard/guard_check.hpp"
#include "agent/guard/hooks.hpp"
#include "agent/input_hold.hpp"
#include "agent/memory.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/tools/coerce.hpp"
#include "agent/tools/dispatch.hpp"
#include "agent/tools/label.hpp"
#include "context/build_settings.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;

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

template <std::size_t N>
bool has_phrase(const std::string& words, const char* const (&list)[N]) {
  for (const char* p : list)
    if (words.find(" " + std::string(p) + " ") != std::string::npos) return true;
  return false;
}

// Calls that are meant to be made again and again never count as repeats.
bool counts_repeats(const std::string& name) {
  for (const char* n : {"wait", "job_read", "job_list", "update_plan", "check_browser_task", "request_confirmation"})
    if (name == n) return false;
  return true;
}

// A tool's text may end with 0x01 "DIFF +a -r": lines added and removed.
std::string take_line_change(const std::string& text, PhaseTally& tally) {
  auto at = text.find("" "DIFF ");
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

void strip_run_status(History& h) {
  for (auto& e : h)
    if (is_tool_result_entry(e))
      for (auto& p : e["parts"])
        if (function_response_of(p) && p["functionResponse"]["response"].is_object())
          p["functionResponse"]["response"].erase("run_status");
}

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

std::string normalize_words(std::string_view text) {
  std::string out = " ";
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = util::decode_utf8(text, pos);
    if (c == 0x2019) c = '\'';
    bool word = c == '\'' || (c != 0xFFFD && g_unichar_isalnum(c));
    if (word) {
      char buf[8];
      int n = g_unichar_to_utf8(c, buf);
      gchar* low = g_utf8_strdown(buf, n);
      out += low;
      g_free(low);
      in_word = true;
    } else if (in_word) {
      out += ' ';
      in_word = false;
    }
  }
  if (in_word) out += ' ';
  return out;
}

std::string wrap_up_run(LoopInput& in, const StepContext& ctx, PhaseTally& tally, const std::string& reason) {
  emit_phase_summary(in.app, in.source, tally);
  save_checkpoint(in.source, in.task, "incomplete", *in.ledger);
  emit_progress(in.app, in.source, "thinking", "Wrapping up: " + reason);
  history_push_user_text(*in.history,
                         "[SYSTEM] The run is stopping now: " + reason +
                             ". Do NOT call any tools. Reply in plain text (Markdown) with: (1) what you completed, "
                             "with the evidence you saw; (2) what is still left to do; (3) any data or answers the "
                             "user asked for. Be specific and brief.");
  drop_old_screenshots(*in.history, 1);
  StepContext bare = ctx;
  bare.tool_names.clear();
  bare.tools = json::array();
  ModelStepInput step{std::nullopt, in.app, in.backend, &bare, in.history, in.source,
                      [&] { return steps_summary(*in.ledger, 30); }, in.sleep};
  auto reply = model_step(step);
  std::string text = std::holds_alternative<json>(reply) ? reply_text_joined(std::get<json>(reply)) : "";
  emit_progress(in.app, in.source, "done", "Stopped before finishing");
  return text.empty() ? stopped_early_message(*in.ledger, reason) : text + continue_line();
}

LoopOutcome drive_agent_loop(LoopInput& in) {
  History& history = *in.history;
  RunLedger& ledger = *in.ledger;
  const auto start = in.now();
  const bool goal = in.task.find("[GOAL MODE]") != std::string::npos;
  const std::uint64_t max_steps = goal ? 400 : 120;
  // The end-to-end build compiles in a short limit of its own.
  const std::int64_t time_limit =
      build::agent_time_limit_secs > 0 ? build::agent_time_limit_secs : (goal ? 10800 : 1800);
  const auto project = parse_project_folder_prefix(in.task);
  set_run_project(in.source, project && !util::trim_unicode(*project).empty()
                                 ? std::optional<std::string>(project_key(*project))
                                 : std::nullopt);
  const std::string_view own_words = strip_project_folder_prefix(in.task);
  const std::string task_words = normalize_words(own_words);
  StepContext ctx = gate_tools(in.full, own_words, in.browser_linked);
  bool widened = ctx.tool_names.size() >= in.full.tool_names.size();
  ToolContext tools{in.app, in.backend, in.source, &in.tool_state};

  std::uint64_t step_budget = 40, steps = 0, no_progress = 0, last_progress_step = 0, empty_replies = 0,
                completion_checks = 0;
  bool fresh_input = false, last_step_failed = false;
  OutcomeJudge judge;
  PhaseTally tally;
  auto stop_with = [&](const std::string& reason) { return LoopOutcome{false, wrap_up_run(in, ctx, tally, reason)}; };

  for (;;) {
    if (take_cancel_request(in.source)) {
      emit_phase_summary(in.app, in.source, tally);
      emit_progress(in.app, in.source, "done", "Stopped");
      save_checkpoint(in.source, in.task, "cancelled", ledger);
      return {false, stopped_by_user_message(false)};
    }
    auto updates = take_user_updates(in.source);
    if (!updates.empty()) {
      emit_phase_summary(in.app, in.source, tally);
      std::string joined;
      for (const auto& u : updates) {
        emit_progress(in.app, in.source, "thinking", "You said: " + truncate_with_total(u, 200));
        joined += (joined.empty() ? "" : "\n") + u;
      }
      history_push_user_text(
          history,
          "[USER UPDATE - sent while you were working; it takes priority over earlier instructions.]\n" + joined +
              "\n\nHow to treat it: a CORRECTION (wrong thing / different way) -> drop the conflicting plan now; an "
              "ADDITION (also do X) -> add it to the plan and finish the current step first; a QUESTION or "
              "clarification request -> answer it in one short line in your next reply, then keep working; extra "
              "DETAIL or an explanation -> fold it into what you are doing; STOP or PAUSE -> stop, say where you are "
              "and what is left. Say in one line what you changed.");
      fresh_input = true;
    }

    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(in.now() - start).count();
    bool within_time = elapsed < time_limit;
    if (!within_time || steps >= step_budget) {
      std::uint64_t since = ledger.steps > last_progress_step ? ledger.steps - last_progress_step : 0;
      if (!within_time) return stop_with("it has been running for " + std::to_string(time_limit / 60) + " minutes");
      if (step_budget >= max_steps) return stop_with("it reached the maximum of " + std::to_string(max_steps) + " steps");
      if (since >= 15) return stop_with("the last " + std::to_string(since) + " steps made no visible progress");
      step_budget = std::min(max_steps, step_budget + 15);
      emit_progress(in.app, in.source, "thinking",
                    "Still making progress - continuing (step budget now " + std::to_string(step_budget) + ")");
    }
    ++steps;
    ledger.steps = steps;
    drop_old_screenshots(history, 2);
    std::optional<std::uint32_t> thinking;
    if (steps == 1 || fresh_input || judge.failed_call_streak >= 2 || no_progress >= 6) thinking = 1024;
    fresh_input = false;

    ModelStepInput step{thinking, in.app, in.backend, &ctx, &history, in.source,
                        [&] { return steps_summary(ledger, 30); }, in.sleep};
    auto reply = model_step(step);
    if (auto* err = std::get_if<std::string>(&reply)) {
      if (take_cancel_request(in.source)) {
        emit_phase_summary(in.app, in.source, tally);
        emit_progress(in.app, in.source, "done", "Stopped");
        return {false, stopped_by_user_message(false)};
      }
      if (ledger.actions == 0) return {true, *err};
      emit_phase_summary(in.app, in.source, tally);
      emit_progress(in.app, in.source, "error", truncate_with_total(*err, 200));
      emit_progress(in.app, in.source, "done", "Stopped before finishing");
      return {false, stopped_early_message(ledger, "the AI service kept failing (" + util::truncate_chars(*err, 160) + ")")};
    }

    const json& answer = std::get<json>(reply);
    std::string text;
    json kept = json::array();
    std::vector<std::pair<std::string, json>> calls;
    if (answer.is_object() && answer.contains("parts") && answer["parts"].is_array()) {
      for (const auto& p : answer["parts"]) {
        if (!p.is_object()) continue;
        if (p.contains("text") && p["text"].is_string() && !util::trim_unicode(p["text"].get<std::string>()).empty()) {
          text += p["text"].get<std::string>();
          kept.push_back(p);
        } else if (p.contains("functionCall")) {
          const json& fc = p["functionCall"];
          std::string name = fc.is_object() && fc.contains("name") && fc["name"].is_string() ? fc["name"].get<std::string>() : "";
          json args = fc.is_object() && fc.contains("args") ? fc["args"] : json::object();
          calls.emplace_back(name, coerce_tool_args(name, args));
          kept.push_back(p);
        }
      }
    }

    if (kept.empty()) {
      ++empty_replies;
      if (empty_replies >= 4) {
        if (ledger.actions != 0) {
          emit_phase_summary(in.app, in.source, tally);
          emit_progress(in.app, in.source, "done", "Stopped before finishing");
          return {false, stopped_early_message(ledger, "the AI kept returning empty responses")};
        }
        return {true,
                "The model kept returning empty responses. This can happen under heavy load - wait a moment and try "
                "again, or try a smaller/more specific task."};
      }
      emit_progress(in.app, in.source, "thinking",
                    "The model returned an empty response - retrying (" + std::to_string(empty_replies) + "/3)\u2026");
      history_push_user_text(history,
                             "[SYSTEM NOTE] Your last turn had no content (no text, no tool call). Please continue: "
                             "call a tool if you need more information, or give a plain-text final answer if the task "
                             "is already done.");
      continue;
    }
    empty_replies = 0;
    history.push_back({{"role", "model"}, {"parts", kept}});

    if (calls.empty()) {
      std::string t = normalize_words(std::string_view(text).substr(0, util::byte_offset(text, 400)));
      bool giving_up = has_phrase(t, kGivingUp), claims_done = has_phrase(t, kDone);
      std::vector<std::string> concerns;
      if (giving_up) {
        if (ledger.steps <= 14 && ledger.errors != 0)
          concerns.push_back(
              "You're giving up fairly early. Before reporting failure, make sure you tried a genuinely different "
              "route: a different command or tool, checking the path/prerequisites, the terminal instead of the GUI, "
              "a direct URL, or web_search for how it's normally done.");
      } else {
        if (last_step_failed)
          concerns.push_back(
              "Your most recent tool call FAILED (error or non-zero exit code) and nothing since shows it was fixed - "
              "the last thing you tried did not work.");
        if (claims_done) {
          if (has_phrase(task_words, kAction) && ledger.effects == 0)
            concerns.push_back(
                "You're reporting the task as done, but no state-changing action (write/edit a file, a successful "
                "command, a click/typing, a browser task…) has succeeded in this run. If the task genuinely needed no "
                "change, say so explicitly; otherwise do the work.");
          const auto& plan = ledger.plan.plan;
          std::uint64_t done = ledger.plan.plan_done;
          if (!plan.empty() && done < plan.size()) {
            std::string left;
            for (std::size_t i = done; i < plan.size(); ++i)
              left += (left.empty() ? "" : ", ") + ("\"" + util::truncate_chars(plan[i], 80) + "\"");
            concerns.push_back("Your own plan still has " + std::to_string(plan.size() - done) +
                               " unfinished step(s): " + left + ". If they're actually done, verify and call "
                               "update_plan with completed=" + std::to_string(plan.size()) + ".");
          }
        }
      }
      if (!concerns.empty() && completion_checks <= 1 && steps + 1 < step_budget) {
        ++completion_checks;
        fresh_input = true;
        widen_tool_set(in.full, ctx, widened);
        emit_phase_summary(in.app, in.source, tally);
        emit_progress(in.app, in.source, "thinking", "Checking the result before finishing\u2026");
        std::string note = "[SYSTEM] Completion check before you finish.\n";
        if (!ledger.plan.done_when.empty()) note += "Definition of done: " + ledger.plan.done_when + "\n";
        std::string list;
        for (const auto& c : concerns) list += (list.empty() ? "" : "\n- ") + c;
        note += "Concerns:\n- " + list + "\n\n";
        note +=
            "If the goal really is met, confirm it with a fresh observation (re-run the check, read_file the result, "
            "capture_screen) and then give your final answer. If it isn't met, keep working now - you still have "
            "steps left. If it truly can't be done, say exactly what blocks it.";
        history_push_user_text(history, note);
        continue;
      }
      auto late = take_user_updates(in.source);
      if (late.empty() || steps + 1 >= step_budget) {
        emit_phase_summary(in.app, in.source, tally);
        emit_progress(in.app, in.source, "done", "Done");
        delete_checkpoint(in.source);
        return {false, text};
      }
      emit_phase_summary(in.app, in.source, tally);
      std::string joined;
      for (const auto& u : late) {
        emit_progress(in.app, in.source, "thinking", "You said: " + truncate_with_total(u, 200));
        joined += (joined.empty() ? "" : "\n") + u;
      }
      history_push_user_text(history,
                             "[USER UPDATE - sent just as you finished. Treat it as the next instruction and "
                             "continue; your previous answer was:]\n" +
                                 truncate_with_total(text, 1500) + "\n\n[UPDATE]\n" + joined);
      fresh_input = true;
      continue;
    }

    if (has_real_words(text)) {
      emit_phase_summary(in.app, in.source, tally);
      emit_progress(in.app, in.source, "thinking", truncate_with_total(text, 400));
    }
    strip_run_status(history);

    json results = json::array();
    StepVerdict verdict;
    GuiBatch gui(calls);
    for (std::size_t call = 0; call < calls.size(); ++call) {
      const auto& [name, args] = calls[call];
      if (take_cancel_request(in.source)) {
        emit_phase_summary(in.app, in.source, tally);
        emit_progress(in.app, in.source, "done", "Stopped");
        return {false, stopped_by_user_message(true)};
      }
      if (name == "update_plan") {
        auto update = apply_update_plan(ledger.plan, args);
        if (!update.progress.empty()) emit_progress(in.app, in.source, "plan", update.progress);
        push_recent_action(ledger, "updated plan", true, std::nullopt);
        verdict.progress |= update.progressed;
        results.push_back({{"functionResponse", {{"name", name}, {"response", update.response}}}});
        continue;
      }
      ++ledger.actions;
      // A name outside this run's catalogue (made up, or taken out for the
      // run) is answered here: never labelled, guarded, hooked or run.
      const bool in_catalogue = offers_tool(in.full, name);
      if (in_catalogue && !offers_tool(ctx, name)) widen_tool_set(in.full, ctx, widened);
      std::string label = tool_step_label(name, args);
      JudgedCall judged{name, label, args, 0, false};
      ToolOutcome outcome;
      if (!in_catalogue) {
        outcome = outcome_error("Unknown tool: " + name);
      } else {
        emit_progress(in.app, in.source, "tool", label);
        if (auto skip = gui.skipped(call)) {
          push_recent_action(ledger, label, false, "skipped (batched)");
          results.push_back(*skip);
          continue;
        }
        if (counts_repeats(name)) judged.repeat_count = judge.count_repeat(name, args);
        auto confirm = [&](const std::string& q) { return request_confirmation(in.app, in.source, q); };
        bool executed = false;
        if (auto refusal = check_tool_call(in.source, name, args, false, confirm)) {
          outcome = outcome_error(*refusal);
        } else if (auto busy = gui.before(call, in.app, in.source, in.sleep)) {
          outcome = outcome_error(*busy);
        } else {
          outcome = execute_tool(tools, name, args);
          executed = true;
        }
        gui.after(call, outcome, executed, in.tool_state, in.source, in.sleep);
        if (outcome.image) judge.note_screenshot(*outcome.image, verdict);
      }
      json value = outcome.value.is_object() ? outcome.value : json{{"result", outcome.value}};
      if (in_catalogue && !value.contains("error"))
        if (auto hooks = run_post_tool_hooks(name, args, in.source)) value["hook_output"] = *hooks;
      judge.judge(judged, value, ledger, verdict, project);
      tally.count(name);
      std::string shown = take_line_change(outcome.text, tally);
      emit_progress(in.app, in.source, "tool-result", truncate_with_total(shown, 300));
      results.push_back({{"functionResponse", {{"name", name}, {"response", value}}}});
      append_screenshot_parts(results, outcome.image);
    }

    // End of the step.
    last_step_failed = verdict.failed;
    if (verdict.progress) {
      last_progress_step = ledger.steps;
      no_progress = 0;
    } else {
      ++no_progress;
    }
    elapsed = std::chrono::duration_cast<std::chrono::seconds>(in.now() - start).count();
    bool can_extend = step_budget < max_steps && elapsed < time_limit;
    json status = run_status(ledger.plan);
    status["step"] = std::to_string(ledger.steps) + " of " + std::to_string(step_budget) +
                     (can_extend ? " (extends while you make progress)" : " (final budget)");
    if (project) status["project_folder"] = *project;
    if (no_progress >= 6)
      status["warning"] = "No progress in the last " + std::to_string(no_progress) +
                          " steps (no new data, no visible change). Re-think: re-check the state, re-plan, and try a "
                          "genuinely different route.";
    else if (verdict.warning)
      status["warning"] = *verdict.warning;
    for (auto it = results.rbegin(); it != results.rend(); ++it)
      if (it->contains("functionResponse") && (*it)["functionResponse"]["response"].is_object()) {
        (*it)["functionResponse"]["response"]["run_status"] = status;
        break;
      }
    history.push_back({{"role", "user"}, {"parts", results}});
    save_checkpoint(in.source, in.task, "running", ledger);

    if (judge.failed_call_streak > 1 || no_progress > 5) widen_tool_set(in.full, ctx, widened);
    if (judge.failed_call_streak > 3) {
      judge.failed_call_streak = 0;
      emit_progress(in.app, in.source, "thinking", "Several steps failed in a row - rethinking the approach\u2026");
      history_push_user_text(history,
                             "[SYSTEM NOTE] Several tool calls in a row failed. Stop retrying this approach: re-check "
                             "the current state, reconsider the plan, and try a genuinely different route. If the "
                             "task truly can't be done, finish now with a plain-text explanation of what's blocking "
                             "it.");
    }
    if (!verdict.progress && judge.highest_repeat() >= 6)
      return stop_with("it kept repeating the same action without anything changing");
    if (no_progress >= 12)
      return stop_with("the last " + std::to_string(no_progress) + " steps made no visible progress (it looks stuck)");
    std::uint64_t since = ledger.steps > last_progress_step ? ledger.steps - last_progress_step : 0;
    std::uint64_t left = step_budget > ledger.steps ? step_budget - ledger.steps : 0;
    if (left == 2 && !(since < 15 && can_extend))
      history_push_user_text(history,
                             "[SYSTEM NOTE] You're almost out of steps. Do at most one more essential action, then "
                             "verify the outcome and give your final plain-text answer - state clearly what you "
                             "completed and what is left.");
    shorten_old_results(history, 3);
    if (compact_history(history, steps_summary(ledger, 30), false))
      emit_progress(in.app, in.source, "thinking", "Compacting older steps to keep the context small\u2026");
  }
}

}  // namespace trovik::agent

#include "agent/task_runner.hpp"

#include <atomic>

#include "agent/checkpoint.hpp"
#include "agent/cmdsafety/classify.hpp"
#include "agent/memory.hpp"
#include "agent/paths.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "agent/step_loop.hpp"
#include "agent/text_cut.hpp"
#include "agent/tools/catalogue.hpp"
#include "analytics/analytics.hpp"
#include "backend/agent_requests.hpp"
#include "backend/app_state.hpp"
#include "input/pointer.hpp"
#include "lib/command.hpp"
#include "platform/app.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

std::atomic<int> active_task_runs{0};

// Counts the run among the active task runs for its whole scope; the first
// one empties the scratch folder.
struct TaskRunCount {
  TaskRunCount() {
    if (active_task_runs.fetch_add(1) == 0) reset_scratch_dir();
  }
  ~TaskRunCount() { active_task_runs.fetch_sub(1); }
};

std::optional<std::string> project_of(const std::string& task) {
  static const std::string prefix = "[Project folder: ";
  if (task.rfind(prefix, 0) != 0) return std::nullopt;
  auto end = task.find(']');
  if (end == std::string::npos) return std::nullopt;
  std::string folder(trim_unicode(std::string_view(task).substr(prefix.size(), end - prefix.size())));
  if (folder.empty()) return std::nullopt;
  return project_key(folder);
}

std::string base_system_text(bool autonomous) {
  std::string s =
      "You are Nolari, the desktop agent running on the user's PC. Complete the user's task with the tools you "
      "are given, check the result, then answer in plain text.";
  if (autonomous) s += "\nAutonomous mode: carry on without asking for confirmation unless a tool requires it.";
  return s;
}

const char* const kResumePhrases[] = {"continue",  "resume",     "keep going",      "carry on",
                                      "go on",     "proceed",    "finish it",       "finish the task",
                                      "finish up", "pick up where you left off", "continue please",
                                      "please continue"};

std::string bare_words(const std::string& text) {
  std::string w = normalize_words(text);
  return w.size() >= 2 ? w.substr(1, w.size() - 2) : "";
}

}  // namespace

std::optional<std::string> resume_addition(const std::string& new_task, const std::string& stored_task) {
  std::string now = bare_words(new_task), before = bare_words(stored_task);
  if (!before.empty() && now == before) return std::string();
  for (const char* phrase : kResumePhrases) {
    std::string p = phrase;
    if (now == p) return std::string();
    if (now.rfind(p + " ", 0) == 0) return now.substr(p.size() + 1);
  }
  return std::nullopt;
}

json first_history_entry(const std::string& prompt, const std::optional<std::string>& image) {
  json parts = json::array({{{"text", prompt}}});
  if (image && image->rfind("data:", 0) == 0) {
    auto semi = image->find(";base64,");
    if (semi != std::string::npos)
      parts.push_back({{"inlineData", {{"mimeType", image->substr(5, semi - 5)}, {"data", image->substr(semi + 8)}}}});
  }
  return {{"role", "user"}, {"parts", parts}};
}

RunResult run_agent_task(platform::App* app, const backend::BackendClient& backend, const AgentRunRequest& req,
                         Sleeper sleep) {
  // Unregistering, the scratch count and the hold end with this scope,
  // however the run ends.
  TaskRunCount counted;
  emit_progress(app, req.source, "plan", "Understanding your request\u2026");

  std::string task = req.task;
  RunLedger ledger;
  std::string resume_note;
  prune_stale_checkpoints();
  if (auto cp = load_checkpoint(req.source); cp && is_resumable(*cp, now_epoch_ms())) {
    if (auto addition = resume_addition(req.task, cp->task)) {
      task = cp->task + (addition->empty() ? "" : "\n\n[Added when resuming] " + *addition);
      ledger = cp->ledger;
      resume_note = "[RESUMING an interrupted run after " + std::to_string(ledger.resumed_after) +
                    " steps]\n" + steps_summary(ledger, 30);
      emit_progress(app, req.source, "thinking", "Resuming the earlier run from its checkpoint");
    }
  }
  RunRegistration registration(req.source);

  std::string prompt = task;
  if (auto block = memory_prompt_block(project_of(task))) prompt = *block + "\n\n" + prompt;
  if (!resume_note.empty()) prompt += "\n\n" + resume_note;

  History history{first_history_entry(prompt, req.image_data_url)};
  LoopInput in;
  in.app = app;
  in.backend = &backend;
  in.source = req.source;
  in.task = task;
  in.full.system = base_system_text(req.autonomous);
  in.full.autonomous = req.autonomous;
  in.full.tools = tool_declarations();
  for (const auto& d : in.full.tools) in.full.tool_names.push_back(d["name"]);
  in.history = &history;
  in.ledger = &ledger;
  in.sleep = std::move(sleep);
  LoopOutcome out;
  try {
    out = drive_agent_loop(in);
  } catch (const std::exception& e) {
    out = {true, e.what()};
  }
  unregister_run(req.source);
  bool cancelled = take_cancel_request(req.source);
  bool incomplete = out.text.find("Say \"continue\"") != std::string::npos;
  std::string status = out.error ? "error" : cancelled ? "cancelled" : incomplete ? "incomplete" : "done";
  if (app) {
    auto colon = req.source.find(':');
    try {
      analytics::track_event(*app, "agent_task_end",
                             {{"surface", req.source.substr(0, colon)}, {"status", status}});
    } catch (...) {
    }
  }
  if (out.error || !(incomplete || cancelled)) delete_checkpoint(req.source);
  return {out.error, out.text};
}

void register_agent_run_command() {
  using dispatch::Mode;
  dispatch::register_commands({
      {"agent_run", Mode::Async,
       [](dispatch::Invocation& inv) -> nlohmann::ordered_json {
         AgentRunRequest req;
         req.task = inv.arg<std::string>("task");
         if (trim_unicode(req.task).empty()) throw CommandError("Empty task.");
         req.source = inv.opt<std::string>("source").value_or("main");
         req.autonomous = inv.opt<bool>("autonomous").value_or(true);
         req.image_data_url = inv.opt<std::string>("imageDataUrl");
         req.target_window = inv.opt<std::int64_t>("targetHwnd").value_or(0);
         auto x = inv.opt<std::int32_t>("x");
         auto y = inv.opt<std::int32_t>("y");
         if (x && y) {
           req.x = *x;
           req.y = *y;
         } else {
           try {
             std::tie(req.x, req.y) = input::get_cursor_position();
           } catch (...) {
           }
         }
         auto* state = &*inv.app().state<AppState>();
         req.conversation_id = state->conversation_id.get();
         auto result = run_agent_task(&inv.app(), state->backend, req);
         if (result.error) {
           emit_agent_progress(&inv.app(), {req.source, "error", sanitize_progress_message(result.text), std::nullopt});
           std::string low = lower_text(result.text);
           std::string status =
               low.find("cancel") != std::string::npos || low.find("stopped") != std::string::npos ? "cancelled"
                                                                                                      : "failed";
           backend::log_run_in_background(state->backend, req.task,
                                          "\u26a0\ufe0f " + result.text.substr(0, byte_offset(result.text, 600)),
                                          req.conversation_id, status);
           throw CommandError(result.text);
         }
         std::optional<std::string> logged;
         try {
           logged = backend::log_finished_run(state->backend, req.task, result.text, req.conversation_id);
         } catch (...) {
         }
         if (logged)
           state->conversation_id.update([&](std::optional<std::string>& current) {
             if (current == req.conversation_id) current = logged;
           });
         nlohmann::ordered_json reply;
         reply["text"] = result.text;
         reply["conversation_id"] = logged ? nlohmann::ordered_json(*logged) : nlohmann::ordered_json(nullptr);
         return reply;
       }},
  });
}

}  // namespace trovik::agent

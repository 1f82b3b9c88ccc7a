#include "agent/drive/task_runner.hpp"

#include <atomic>

#include "agent/browser_bridge.hpp"
#include "agent/checkpoint.hpp"
#include "agent/cmdsafety/classify.hpp"
#include "agent/conn_state.hpp"
#include "agent/drive/context_blocks.hpp"
#include "agent/drive/initial_capture.hpp"
#include "agent/drive/live_route.hpp"
#include "agent/drive/mcp_step.hpp"
#include "agent/drive/run_attachments.hpp"
#include "agent/drive/run_prompt.hpp"
#include "agent/drive/step_loop.hpp"
#include "agent/drive/sub_agent_run.hpp"
#include "agent/drive/system_text.hpp"
#include "agent/drive/tool_gating.hpp"
#include "agent/memory.hpp"
#include "agent/paths.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "agent/skills/skills.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/tools/skill_tools.hpp"
#include "analytics/analytics.hpp"
#include "backend/agent_requests.hpp"
#include "backend/history.hpp"
#include "bridge_memory/bridge_memory.hpp"
#include "dispatch/app_state.hpp"
#include "dispatch/command.hpp"
#include "input/pointer.hpp"
#include "kaggle_model/kaggle_model_config.hpp"
#include "mcp/session.hpp"
#include "platform/app.hpp"
#include "shield/banner.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"
#include "util/log.hpp"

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

const char* const kResumePhrases[] = {"continue",  "resume",     "keep going",      "carry on",
                                      "go on",     "proceed",    "finish it",       "finish the task",
                                      "finish up", "pick up where you left off", "continue please",
                                      "please continue"};

const char* const kGoalModeText =
    "GOAL MODE: this is a long, autonomous job. Work toward the goal until its done_when is VERIFIED, not just "
    "attempted. Start with update_plan: concrete steps plus a checkable done_when. Verify by running things (tests, "
    "the build, the page) and reading the results, then fix and re-verify. Use job_start for servers and watchers, "
    "spawn_agents when pieces are independent, and update_plan notes to keep facts that must survive a long run. Do "
    "not stop to ask unless you are truly blocked (missing credentials, an irreversible choice only the user can "
    "make); decide sensibly and say what you assumed.";

std::string bare_words(const std::string& text) {
  std::string w = normalize_words(text);
  return w.size() >= 2 ? w.substr(1, w.size() - 2) : "";
}

std::optional<std::string> json_name_field(const json& v) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find("name");
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool research_model_available() {
  auto cfg = kaggle_model::load_kaggle_model_config();
  return cfg.enabled && cfg.agent_tool && !cfg.kaggle_token.empty();
}

StepContext full_catalogue(bool autonomous, std::string environment) {
  StepContext full;
  full.system = append_autonomous_mode(autonomous);
  full.autonomous = autonomous;
  json tools = tool_declarations();
  if (!tools.is_array()) tools = json::array();
  for (auto& d : skill_tool_declarations()) tools.push_back(std::move(d));
  bool research = research_model_available();
  for (const auto& d : tools) {
    auto name = json_name_field(d);
    if (name == "ask_research_model" && !research) continue;
    full.tools.push_back(d);
    if (name) full.tool_names.push_back(*name);
  }
  full.environment = std::move(environment);
  return full;
}

// Nothing before the loop stops a run: a conversation that cannot be
// fetched, or a screen that cannot be sampled, only leaves its block out.
std::optional<std::string> recent_conversation(const backend::BackendClient& backend,
                                               const std::optional<std::string>& conversation_id) {
  if (!conversation_id) return std::nullopt;
  try {
    std::vector<ConversationLine> lines;
    for (const auto& m : backend::fetch_conversation_messages(backend, *conversation_id, 10))
      lines.push_back({m.role, m.content});
    return recent_conversation_text(lines);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string safe_screen_context(std::int32_t x, std::int32_t y, const std::string& environment) {
  try {
    return screen_context_block(x, y, environment);
  } catch (const std::exception&) {
    return "";
  }
}

// A usage event that cannot be recorded is ignored.
void track_task_end(platform::App& app, const std::string& source, const std::string& status) {
  try {
    analytics::track_event(app, "agent_task_end", {{"surface", source.substr(0, source.find(':'))}, {"status", status}});
  } catch (const std::exception& e) {
    util::log_warn("agent", std::string("could not record agent_task_end: ") + e.what());
  }
}

}  // namespace

std::string apply_goal_mode(const std::string& task) {
  std::string_view rest = task;
  while (!rest.empty()) {
    std::size_t pos = 0;
    char32_t c = util::decode_utf8(rest, pos);
    if (!util::is_unicode_space(c)) break;
    rest.remove_prefix(pos);
  }
  std::size_t marker;
  if (rest.rfind("/goal", 0) == 0)
    marker = task.find("/goal");
  else if (auto nl = task.find("\n/goal"); nl != std::string::npos)
    marker = nl + 1;
  else
    return task;
  std::string goal(util::trim_unicode(std::string_view(task).substr(marker + 5)));
  if (goal.empty()) return task;
  return task.substr(0, marker) + "[GOAL MODE] " + goal + "\n\n" + kGoalModeText;
}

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

std::string task_end_status(bool error, bool cancelled, const std::string& text) {
  if (error) return "error";
  if (cancelled) return "cancelled";
  if (text.find("Say \"continue\"") != std::string::npos) return "incomplete";
  return "done";
}

namespace {

// The working banner knows of the run from its start to however it ends.
struct BannerScope {
  BannerScope(platform::App* app, const AgentRunRequest& req) : app(app), source(req.source) {
    if (app) shield::begin_working_banner(*app, req.source, req.task);
  }
  ~BannerScope() {
    if (app) shield::end_working_banner(*app, source);
  }
  platform::App* app;
  std::string source;
};

}  // namespace

RunResult run_agent_task(platform::App* app, const backend::BackendClient& backend, const AgentRunRequest& req,
                         Sleeper sleep) {
  TaskRunCount counted;
  BannerScope banner(app, req);
  std::string task = apply_goal_mode(req.task);
  // A request left over from an earlier run of this source must not stop
  // this one; a source of the run's own (a browser's task) keeps the stop
  // that came while the run was being started, and ends at its first step.
  if (!req.early_cancel_counts)
    take_cancel_request(req.source);
  else if (is_cancelled(req.source))
    util::log_info("agent", req.source + " was stopped as it started; it ends at its first step");

  RunLedger ledger;
  std::optional<std::string> resume;
  prune_stale_checkpoints();
  if (auto cp = load_checkpoint(req.source); cp && is_resumable(*cp, now_epoch_ms())) {
    if (auto addition = resume_addition(req.task, cp->task)) {
      task = cp->task + (addition->empty() ? "" : "\n\n[Added when resuming] " + *addition);
      ledger = cp->ledger;
      resume = resume_note(ledger.resumed_after, steps_summary(ledger, 30));
      emit_progress(app, req.source, "thinking", "Resuming the earlier run from its checkpoint");
    }
  }

  auto recent = recent_conversation(backend, req.conversation_id);
  LoopInput in;
  in.full = full_catalogue(req.autonomous, environment_block());
  // The run's MCP servers; their clients go back to the registry at its end.
  mcp::McpSession mcp(mcp::enabled_mcp_servers(backend.mcp_servers.get()));
  std::vector<std::string> mcp_names;
  for (const auto& s : mcp.servers) mcp_names.push_back(s.name);
  if (!mcp_names.empty()) {
    in.full.tools.push_back(mcp_search_declaration(mcp_names));
    in.full.tool_names.push_back("mcp_search");
  }
  in.mcp = &mcp;
  std::string screen = safe_screen_context(req.x, req.y, in.full.environment);
  auto capture = capture_around(req.x, req.y);
  if (capture) in.tool_state.screen_geometry = capture->rect;

  const auto folder = parse_project_folder_prefix(task);
  RunPromptParts prompt;
  prompt.context = recent ? *recent + "\n\n" + screen : screen;
  in.browser_linked = browser_linked();
  prompt.browser_linked = in.browser_linked;
  prompt.mcp_servers = mcp_names;
  prompt.browser_block =
      browser_block(bridge_memory::bridge_memory_copy(), browser_connected(), bridge_memory::now_ms());
  if (auto block = memory_prompt_block(folder ? std::optional<std::string>(project_key(*folder)) : std::nullopt))
    prompt.memory_block = *block;
  prompt.connection_block = connection_block(conn_state_copy(), static_cast<std::int64_t>(now_epoch_ms()));
  prompt.skills_block = skills_block();
  prompt.task = task;
  prompt.resume_note = resume;
  History history{first_history_entry(run_prompt(prompt), capture ? std::optional<std::string>(capture->data_url) : std::nullopt,
                                          req.image_data_url)};
  emit_progress(app, req.source, "plan", "Understanding your request\u2026");

  // However the loop ends, the scope unregisters the run (releasing its
  // hold) and drops its attachment entry.
  TaskRunScope scope(req.source, folder);
  in.app = app;
  in.backend = &backend;
  in.source = req.source;
  in.task = task;
  in.history = &history;
  in.ledger = &ledger;
  in.sleep = std::move(sleep);
  LoopOutcome out;
  try {
    out = drive_agent_loop(in);
  } catch (const std::exception& e) {
    out = {true, e.what()};
  }
  scope.unregister();
  // The loop takes the request it stops on; one that came as it ended is still pending.
  bool pending = take_cancel_request(req.source);
  bool cancelled = !out.error && (pending || out.end == RunEnd::Stopped);
  std::string status = task_end_status(out.error, cancelled, out.text);
  if (app) track_task_end(*app, req.source, status);
  auto notes = scope.take_attachments();
  mcp::hand_back_mcp_clients(mcp);
  if (out.error || !(status == "incomplete" || cancelled)) delete_checkpoint(req.source);
  if (out.error) return {true, out.text};
  return {false, append_saved_notes(out.text, notes), out.end, std::move(out.earlier_answers)};
}

namespace {

// The run as the conversation shows it: the task and the first answer, then
// each late update and the answer after it. The conversation id, or nothing
// once a log fails.
std::optional<std::string> log_run_exchanges(const backend::BackendClient& backend, const AgentRunRequest& req,
                                             const RunResult& result) {
  std::optional<std::string> conversation = req.conversation_id;
  bool logged = false;
  std::string asked = req.task;
  try {
    for (const auto& a : result.earlier_answers) {
      conversation = backend::log_finished_run(backend, asked, a.text, conversation);
      logged = true;
      asked = a.updates;
    }
    return backend::log_finished_run(backend, asked, result.text, conversation);
  } catch (const std::exception& e) {
    util::log_warn("agent", std::string("could not file the run in the history: ") + e.what());
    return logged ? conversation : std::nullopt;
  }
}

}  // namespace

const dispatch::Fields<EarlierAnswer>& record_fields(const EarlierAnswer*) {
  static const dispatch::Fields<EarlierAnswer> fields{
      "EarlierAnswer", {{"text", &EarlierAnswer::text, "string"}, {"updates", &EarlierAnswer::updates, "string"}}};
  return fields;
}

const dispatch::Fields<AgentReply>& record_fields(const AgentReply*) {
  using R = AgentReply;
  static const dispatch::Fields<R> fields{
      "AgentReply",
      {{"text", &R::text, "string"},
       {"conversation_id", &R::conversation_id, "string | null"},
       {"status", [](const R& r) { return run_end_name(r.end); }, "AgentRunStatus"},
       {"earlier_answers", &R::earlier_answers, "EarlierAnswer[]"}},
      "An agent run's final text, how it ended, and the answers late steering updates turned into its next instruction."};
  return fields;
}

void register_agent_run_command() {
  set_sub_agent_runner(run_sub_agent);
  dispatch::register_records({dispatch::shape_of<EarlierAnswer>(), dispatch::shape_of<AgentReply>()});
  using dispatch::Thread;
  dispatch::register_commands({
      {"agent_run", Thread::Blocking, dispatch::keys("task: text, x?: i32, y?: i32, source?: text, autonomous?: boolean, imageDataUrl?: text, targetHwnd?: i64, live?: boolean, voice?: boolean"), "AgentReply",
       [](dispatch::Invocation& inv) -> nlohmann::ordered_json {
         AgentRunRequest req;
         req.task = inv.arg<std::string>("task");
         if (util::trim_unicode(req.task).empty()) throw CommandError("Empty task.");
         auto live = live_request(req.task, inv.opt<bool>("live").value_or(false), inv.opt<bool>("voice").value_or(false));
         if (live && util::trim_unicode(live->task).empty())
           throw CommandError("Say what Nolari should do live, e.g. /live open my inbox and archive the newsletters.");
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
           // (0, 0) when the pointer cannot be read.
           std::tie(req.x, req.y) = input::get_cursor_position();
         }
         auto* state = &*inv.app().state<AppState>();
         req.conversation_id = state->conversation_id.get();
         auto live_runner = live ? live_session_runner() : nullptr;
         if (live && !live_runner) throw CommandError("Live mode is not available in this build.");
         auto result = live ? live_runner(&inv.app(), *state->backend, live->task, req.source, live->voice)
                            : run_agent_task(&inv.app(), *state->backend, req);
         if (result.error) {
           emit_agent_progress(&inv.app(), {req.source, "error", sanitize_progress_message(result.text), std::nullopt});
           std::string low = lower_text(result.text);
           std::string status =
               low.find("cancel") != std::string::npos || low.find("stopped") != std::string::npos ? "cancelled"
                                                                                                      : "failed";
           backend::log_run_in_background(*state->backend, req.task,
                                          "\u26a0\ufe0f " + result.text.substr(0, util::byte_offset(result.text, 600)),
                                          req.conversation_id, status);
           throw CommandError(result.text);
         }
         // A history log that fails is not reported: the reply then names no conversation.
         std::optional<std::string> logged = log_run_exchanges(*state->backend, req, result);
         if (logged)
           state->conversation_id.update([&](std::optional<std::string>& current) {
             if (current == req.conversation_id) current = logged;
           });
         return dispatch::record_json(AgentReply{result.text, logged, result.end, result.earlier_answers});
       }},
  });
}

}  // namespace trovik::agent

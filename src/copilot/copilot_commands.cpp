#include "agent/drive/task_runner.hpp"
#include "backend/agent_requests.hpp"
#include "dispatch/app_state.hpp"
#include "util/text.hpp"
#include "copilot/bar_events.hpp"
#include "copilot/bar_geometry.hpp"
#include "copilot/copilot_bar.hpp"
#include "input/pointer.hpp"
#include "dispatch/typed_command.hpp"
#include "meeting/notes.hpp"
#include "platform/window.hpp"

namespace trovik::copilot {
namespace {

using dispatch::Invocation;
using dispatch::Thread;

constexpr const char* kLabel = "copilot";
constexpr std::size_t kTranscriptBytes = 3'000;
constexpr const char* kDefaultTask =
    "Something just went wrong in my live demo. Look at my screen and the recent conversation, find the cause (read "
    "the error, search and read the relevant project files, run commands to reproduce or check), fix it with the "
    "smallest safe change, and verify the fix.";
constexpr const char* kPreamble =
    "[LIVE SESSION] The user is in a call and may be sharing their screen right now. Work like a quiet pair "
    "programmer behind them:\n"
    "- Prefer background tools (run_command, find_files, read_file, write_file, web_search, web_fetch, the browser "
    "agent). Only click, type or open windows on screen if the task truly needs it - the audience sees every mouse "
    "move.\n"
    "- Never run anything destructive; ask with request_confirmation before overwriting files outside the project, "
    "installing things, or anything hard to undo.\n"
    "- Finish with a short answer the user can glance at mid-call: what was wrong, what you changed (file paths), and "
    "anything they should say or do next. Put any code they may need to type in fenced code blocks.\n";

struct CopilotResizeArgs {
  double width = 0;
  double height = 0;
};
const dispatch::Fields<CopilotResizeArgs>& record_fields(const CopilotResizeArgs*) {
  using A = CopilotResizeArgs;
  static const dispatch::Fields<A> fields{"CopilotResizeArgs", {{"width", &A::width}, {"height", &A::height}}};
  return fields;
}

struct CopilotInsertArgs {
  std::string text;
  std::string mode;
};
const dispatch::Fields<CopilotInsertArgs>& record_fields(const CopilotInsertArgs*) {
  using A = CopilotInsertArgs;
  static const dispatch::Fields<A> fields{"CopilotInsertArgs", {{"text", &A::text}, {"mode", &A::mode}}};
  return fields;
}

// Whether the text was typed into the application in full.
struct CopilotInsertOutcome {
  bool completed = false;
};
const dispatch::Fields<CopilotInsertOutcome>& record_fields(const CopilotInsertOutcome*) {
  static const dispatch::Fields<CopilotInsertOutcome> fields{"CopilotInsertOutcome",
                                                             {{"completed", &CopilotInsertOutcome::completed}}};
  return fields;
}

struct CopilotAgentRunArgs {
  std::string task;
  std::optional<std::string> project;
};
const dispatch::Fields<CopilotAgentRunArgs>& record_fields(const CopilotAgentRunArgs*) {
  using A = CopilotAgentRunArgs;
  static const dispatch::Fields<A> fields{"CopilotAgentRunArgs", {{"task", &A::task}, {"project", &A::project}}};
  return fields;
}

// The agent's final answer.
struct CopilotRunReply {
  std::string text;
};
const dispatch::Fields<CopilotRunReply>& record_fields(const CopilotRunReply*) {
  static const dispatch::Fields<CopilotRunReply> fields{"CopilotRunReply", {{"text", &CopilotRunReply::text}}};
  return fields;
}

std::string trimmed(const std::string& text) { return std::string(util::trim_unicode(util::lossy_utf8(text))); }

void resize_bar(platform::App& app, double width, double height) {
  auto size = clamp_bar_size(width, height);
  platform::Window* w = app.window(kLabel);
  if (!w) return;
  w->set_size(static_cast<int>(size.width), static_cast<int>(size.height));
  auto [x, y] = w->outer_position();
  double s = w->scale_factor();
  std::pair<int, int> physical{saturate_i32(size.width * s), saturate_i32(size.height * s)};
  auto monitor = platform::monitor_at_point(x + physical.first / 2, y + 24);
  if (!monitor) monitor = platform::current_monitor(*w);
  if (!monitor) return;
  auto moved = bar_inside_monitor({x, y}, physical, *monitor);
  if (moved != std::pair{x, y}) w->set_outer_position(moved.first, moved.second);
}

std::string copilot_run_text(const std::string& request, const std::optional<std::string>& project,
                             const std::string& transcript) {
  std::string text = kPreamble;
  if (std::string p = project ? trimmed(*project) : ""; !p.empty())
    text += "\n[ACTIVE PROJECT] " + p + "\n(Relative paths and searches should start here.)\n";
  if (!transcript.empty()) text += "\n[RECENT CONVERSATION - context only]\n" + transcript + "\n";
  return text + "\n[REQUEST]\n" + request;
}

CopilotRunReply copilot_agent_run(Invocation& inv, const CopilotAgentRunArgs& a) {
  std::string request = trimmed(a.task);
  bool blank = request.empty();
  if (blank) request = kDefaultTask;
  agent::AgentRunRequest run;
  run.task = copilot_run_text(request, a.project, meeting::transcript_tail(kTranscriptBytes));
  run.source = "copilot";
  run.autonomous = true;
  std::tie(run.x, run.y) = input::get_cursor_position();
  auto& backend = *inv.app().state<AppState>()->backend;
  auto result = agent::run_agent_task(&inv.app(), backend, run);
  if (result.error) throw CommandError(result.text);
  try {
    backend::log_finished_run(backend, blank ? "Nolari Navari: fix my demo" : request, result.text, std::nullopt);
  } catch (const CommandError&) {
    // The answer stands even when the history could not take it.
  }
  return {result.text};
}

// No target application is recorded on this desktop, so nothing is typed.
CopilotInsertOutcome insert(const CopilotInsertArgs& a) {
  if (trimmed(a.text).empty()) throw CommandError("Nothing to insert.");
  throw CommandError("Click into the app you want to insert into first, then try again.");
}

}  // namespace

void register_copilot_commands() {
  dispatch::register_commands({
      dispatch::command("copilot_show", Thread::Gui, [](Invocation& inv) { show_copilot_bar(inv.app()); }),
      dispatch::command("copilot_hide", Thread::Gui, [](Invocation& inv) { hide_copilot_bar(inv.app()); }),
      dispatch::command("copilot_resize", Thread::Gui,
                        [](Invocation& inv, const CopilotResizeArgs& a) { resize_bar(inv.app(), a.width, a.height); }),
      dispatch::command("copilot_focus", Thread::Gui,
                        [](Invocation& inv) {
                          if (platform::Window* w = inv.app().window(kLabel)) w->set_focus();
                        }),
      dispatch::command("copilot_insert", Thread::Blocking, insert),
      dispatch::command("copilot_insert_cancel", Thread::Gui, [] {}),
      dispatch::command("copilot_agent_run", Thread::Blocking, copilot_agent_run),
  });
}

}  // namespace trovik::copilot

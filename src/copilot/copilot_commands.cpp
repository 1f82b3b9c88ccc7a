#include "agent/drive/task_runner.hpp"
#include "backend/agent_requests.hpp"
#include "dispatch/app_state.hpp"
#include "util/text.hpp"
#include "copilot/bar_geometry.hpp"
#include "copilot/copilot_bar.hpp"
#include "input/pointer.hpp"
#include "dispatch/command.hpp"
#include "meeting/notes.hpp"
#include "platform/window.hpp"

namespace trovik::copilot {
namespace {

using dispatch::Invocation;
using dispatch::Thread;
using nlohmann::ordered_json;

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

ordered_json copilot_agent_run(Invocation& inv) {
  std::string task = inv.arg<std::string>("task");
  auto project = inv.opt<std::string>("project");
  std::string request = trimmed(task);
  bool blank = request.empty();
  if (blank) request = kDefaultTask;
  agent::AgentRunRequest run;
  run.task = copilot_run_text(request, project, meeting::transcript_tail(kTranscriptBytes));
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
  ordered_json reply;
  reply["text"] = result.text;
  return reply;
}

}  // namespace

void register_copilot_commands() {
  dispatch::register_commands({
      {"copilot_show", Thread::Gui, {}, "null",
       [](Invocation& inv) -> ordered_json {
         show_copilot_bar(inv.app());
         return nullptr;
       }},
      {"copilot_hide", Thread::Gui, {}, "null",
       [](Invocation& inv) -> ordered_json {
         hide_copilot_bar(inv.app());
         return nullptr;
       }},
      {"copilot_resize", Thread::Gui, dispatch::keys("width: f64, height: f64"), "null",
       [](Invocation& inv) -> ordered_json {
         // Read in the table's order: arguments of one call have none.
         double width = inv.arg<double>("width");
         double height = inv.arg<double>("height");
         resize_bar(inv.app(), width, height);
         return nullptr;
       }},
      {"copilot_focus", Thread::Gui, {}, "null",
       [](Invocation& inv) -> ordered_json {
         if (platform::Window* w = inv.app().window(kLabel)) w->set_focus();
         return nullptr;
       }},
      {"copilot_insert", Thread::Blocking, dispatch::keys("text: text, mode: text"), "{ completed: boolean }",
       [](Invocation& inv) -> ordered_json {
         std::string text = inv.arg<std::string>("text");
         inv.arg<std::string>("mode");
         // No target application is recorded on this desktop, so nothing is typed.
         if (trimmed(text).empty()) throw CommandError("Nothing to insert.");
         throw CommandError("Click into the app you want to insert into first, then try again.");
       }},
      {"copilot_insert_cancel", Thread::Gui, {}, "null", [](Invocation&) -> ordered_json { return nullptr; }},
      {"copilot_agent_run", Thread::Blocking, dispatch::keys("task: text, project?: text"), "{ text: string }", copilot_agent_run},
  });
}

}  // namespace trovik::copilot

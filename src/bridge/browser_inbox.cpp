/*
 * Takes tasks from the browser through their whole life on the desktop. An accepted task gets a
 * list entry, then a place in the queue of ids, then asks for a run slot; the slot's callback
 * takes the id off the queue, runs the agent on the pool thread, reports the result and gives the
 * slot back. The queue decides between starting and cancelling: whichever side removes the id owns
 * the task. Waiting callbacks sit in the slots, the ids in the queue, so a dropped task's callback
 * still runs later and finds its id gone.
 */
#include "bridge/browser_inbox.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>

#include "agent/drive/task_runner.hpp"
#include "agent/run_registry.hpp"
#include "backend/agent_requests.hpp"
#include "bridge/bridge_state.hpp"
#include "bridge/link_settings.hpp"
#include "bridge/message_handler.hpp"
#include "dispatch/app_state.hpp"
#include "input/pointer.hpp"
#include "link/link_tasks.hpp"
#include "platform/app.hpp"
#include "runtime/runtime.hpp"
#include "util/text.hpp"

namespace trovik::bridge {
namespace {

using nlohmann::json;

constexpr const char* kPreamble =
    "[This task was handed to you by Nolari Tessor, the browser agent, which is working on a larger job in the "
    "user's browser. Do the PC-side part (terminal, files, folders, apps), then answer with a concise result the "
    "browser agent can use (paths written, command output, values found). Do not delegate back to the browser.]\n\n";

// Two run slots, handed out first come, first served. A waiter is a
// callback run on the blocking pool when its slot comes free.
class RunSlots {
 public:
  // Only a snapshot: another thread may take the slot right after. It serves to decide on an
  // announcement, while acquire makes its own check under the lock.
  bool any_free() {
    std::lock_guard lock(mutex_);
    return free_ > 0;
  }
  // Never blocks the caller: the callback either starts on the blocking pool or waits in line.
  // Whoever runs it must call release exactly once, on each way out, or the slot stays taken.
  void acquire(std::function<void()> run) {
    {
      std::lock_guard lock(mutex_);
      if (free_ == 0 || !waiting_.empty()) {
        waiting_.push_back(std::move(run));
        return;
      }
      --free_;
    }
    runtime::spawn_blocking(std::move(run));
  }
  // With someone waiting, the slot passes straight on and free_ stays as it is, so a newcomer
  // can't slip in between. Example: two tasks run and a third waits; the first release starts the
  // third with free_ still 0, and only the next release raises it to 1.
  void release() {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        ++free_;
        return;
      }
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // Started after the mutex is let go, so the pool is never entered with it held.
    runtime::spawn_blocking(std::move(next));
  }

 private:
  std::mutex mutex_;
  int free_ = 2;
  std::deque<std::function<void()>> waiting_;
};

RunSlots& run_slots() {
  static RunSlots s;
  return s;
}

// Ids accepted but not yet started, oldest first; an id's index plus one is the position the
// browser is told.
struct Queue {
  std::mutex mutex;
  std::vector<std::string> ids;
};

Queue& queue() {
  static Queue q;
  return q;
}

// Everything this side says about tasks from the browser goes to the linked
// primary only; an unpaired local client hears nothing.
void tell_browser(const json& message) { send_to_linked_primary(message); }

// True for just one caller per queued id, which settles the race between a slot starting the task
// and a cancel dropping it.
bool remove_from_queue(const std::string& id) {
  std::lock_guard lock(queue().mutex);
  auto before = queue().ids.size();
  std::erase(queue().ids, id);
  return queue().ids.size() != before;
}

// Answers on the connection that asked, since an unlinked sender would not be reached through the
// linked primary.
void refuse(Outbox& sender, const std::string& id, const std::string& sentence) {
  sender.push(wire_text(json{{"type", "zuvavez_result"}, {"id", id}, {"ok", false}, {"error", sentence}}));
}

void store_handoff_result(const std::string& task, const std::string& note, const std::string& status) {
  auto* app = link::link_app();
  if (!app) return;
  auto state = app->state<AppState>();
  try {
    backend::log_agent_run(*state->backend, std::nullopt, "From the browser agent: " + task, note, "handoff", status);
  } catch (const std::exception&) {
    // The hand-off log is best effort; the task's outcome does not depend on it.
  }
}

// Body of a slot's callback; it blocks its pool thread until the agent is done.
void run_started_task(platform::App& app, const std::string& id, const std::string& task, const std::string& folder,
                      const std::string& context) {
  // The others move up as soon as this id leaves the queue, so new positions go out even before
  // the run starts. A false here means the task was dropped while waiting and already finished by
  // that path; only the slot is left to give back.
  bool queued = remove_from_queue(id);
  announce_queue_positions();
  if (!queued) {
    run_slots().release();
    return;
  }
  link::with_link_tasks([&](std::vector<link::LinkTask>& tasks) {
    for (auto& t : tasks)
      if (t.id == id) t.queue_position.reset();
  });
  if (auto copy = link::find_link_task(id)) link::emit_bridge_task(*copy);
  link::record_link_task_step(id, "plan", "Starting on the desktop");

  agent::AgentRunRequest req;
  req.task = zuvavez_run_text(task, folder, context);
  req.source = "browser:" + id;
  req.autonomous = true;
  // The browser may go between the task's start here and the run's own.
  req.early_cancel_counts = true;
  std::tie(req.x, req.y) = input::get_cursor_position();
  auto state = app.state<AppState>();
  auto result = agent::run_agent_task(&app, *state->backend, req);

  // The log tells a cancelled run from a failed one by the error's wording, while the browser's
  // answer below only carries ok true or false.
  std::string status = result.error ? handoff_status(false, result.text) : "done";
  std::string note = result.error ? "\u26a0\ufe0f " + result.text : result.text;
  // Logged on another pool thread, so the answer to the browser doesn't wait for the backend.
  runtime::spawn_blocking([task, note, status] { store_handoff_result(task, note, status); });
  link::TaskOutcome outcome = result.error ? link::TaskOutcome(util::fail(result.text)) : link::TaskOutcome(result.text);
  link::finish_link_task(id, outcome);
  json answer{{"type", "zuvavez_result"}, {"id", id}, {"ok", !result.error}};
  // The text travels under "error" or "result", never both, matching the ok flag.
  answer[result.error ? "error" : "result"] = result.text;
  tell_browser(answer);
  run_slots().release();
}

}  // namespace

std::string zuvavez_run_text(const std::string& task, const std::string& folder, const std::string& context) {
  std::string text = kPreamble;
  if (!folder.empty()) text += "[Working folder: " + folder + " - use absolute paths under it.]\n\n";
  if (!context.empty()) text += "[Context from the browser agent - use it as the data for this task]\n" + context + "\n\n";
  return text + task;
}

// Matches on lower-cased text, so "Run Stopped" gives "cancelled" and "Disk full" gives "failed".
// Rewording an agent's cancel message can change the status logged.
std::string handoff_status(bool ok, const std::string& error) {
  if (ok) return "done";
  auto low = util::lower_text(error);
  return low.find("cancel") != std::string::npos || low.find("stopped") != std::string::npos ? "cancelled" : "failed";
}

// A message without an id is dropped silently, as no answer could be matched to it. The other
// checks answer with a refusal, the link check first, so an unpaired browser learns nothing of the
// remaining settings.
void accept_zuvavez_task(const json& m, bool linked, Outbox& sender) {
  std::string id(util::trim_unicode(util::json_text_or(m, "id")));
  if (id.empty()) return;
  std::string task(util::trim_unicode(util::json_text_or(m, "task")));
  auto* app = link::link_app();
  if (!linked)
    return refuse(sender, id,
                  "This browser isn't paired with Nolari Zuvavez. Copy the pairing code from Nolari Zuvavez \u2192 "
                  "Settings \u2192 Browser link into the extension's settings.");
  if (!accepts_browser_tasks())
    return refuse(sender, id, "Nolari Zuvavez is set to not accept tasks from the browser (Settings \u2192 Browser link).");
  if (task.empty()) return refuse(sender, id, "Empty task.");
  if (!app) return refuse(sender, id, "The desktop app isn't ready yet.");

  std::string folder, context;
  if (auto it = m.find("options"); it != m.end() && it->is_object()) {
    folder = util::trim_unicode(util::json_text_or(*it, "cwd"));
    context = util::first_chars(util::trim_unicode(util::json_text_or(*it, "context")), 12000);
  }
  // An id the browser used before starts with no cancel of its own.
  agent::take_cancel_request("browser:" + id);
  // The list entry must exist before the id is queued: both the announcement and the run look it
  // up by id to update it.
  link::create_link_task(id, "from_browser", task, "queued");
  tell_browser(json{{"type", "zuvavez_accepted"}, {"id", id}});
  {
    // The id has to be in the queue before acquire, because the callback may start at once and
    // takes a missing id for a cancelled task.
    std::lock_guard lock(queue().mutex);
    queue().ids.push_back(id);
  }
  if (!run_slots().any_free()) announce_queue_positions();
  run_slots().acquire([app, id, task, folder, context] { run_started_task(*app, id, task, folder, context); });
}

void announce_queue_positions() {
  // Held throughout: two slots starting at once each announce, and the one
  // that read the queue first must not overwrite the later positions (or mark
  // a task that has started as queued again).
  std::lock_guard lock(queue().mutex);
  const auto& ids = queue().ids;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Positions start at 1: the ids a, b are announced as 1 and 2.
    auto position = static_cast<std::uint32_t>(i + 1);
    tell_browser(json{{"type", "zuvavez_queued"}, {"id", ids[i]}, {"position", position}});
    std::optional<link::LinkTask> copy;
    link::with_link_tasks([&](std::vector<link::LinkTask>& tasks) {
      for (auto& t : tasks)
        if (t.id == ids[i]) {
          t.status = "queued";
          t.queue_position = position;
          copy = t;
        }
    });
    // Emitted from a copy, after the callback on the task list has returned.
    if (copy) link::emit_bridge_task(*copy);
  }
}

// False leaves the task untouched, as it has started or was never queued; the caller then cancels
// the run instead. The mutex is free again when remove_from_queue returns, which the announcement
// needs because it locks the same non-recursive mutex.
bool drop_queued_zuvavez_task(const std::string& id, const std::string& reason) {
  if (!remove_from_queue(id)) return false;
  link::finish_link_task(id, util::fail(reason));
  tell_browser(json{{"type", "zuvavez_result"}, {"id", id}, {"ok", false}, {"error", reason}});
  announce_queue_positions();
  return true;
}

void report_zuvavez_task_status(const json& m) {
  if (!m.contains("id") || !m["id"].is_string()) return;
  auto id = m["id"].get<std::string>();
  std::string state = "unknown", step;
  // A finished task is reported as "unknown", just like an id never seen; only active ones give a
  // state and their latest step.
  if (auto task = link::find_link_task(id); task && link::is_link_task_active(task->status)) {
    state = task->status == "queued" ? "queued" : "running";
    if (!task->steps.empty()) step = task->steps.back().message;
  }
  tell_browser(json{{"type", "status"}, {"id", id}, {"state", state}, {"step", step}});
}

void cancel_zuvavez_task_from_browser(const json& m) {
  if (!m.contains("id") || !m["id"].is_string()) return;
  auto id = m["id"].get<std::string>();
  if (drop_queued_zuvavez_task(id, "Cancelled before it started.")) return;
  // No longer queued, so the cancel goes to the run under the same "browser:" name it was started
  // with.
  agent::cancel_agent_run("browser:" + id);
  link::record_link_task_step(id, "tool-result", "Cancel requested by the browser");
}

}  // namespace trovik::bridge

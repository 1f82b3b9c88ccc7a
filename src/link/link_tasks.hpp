#pragma once
// The list of tasks exchanged with the browser extension, in memory only:
// what the browser-link page shows, the watchdog inspects and the status
// answers read. Every change is pushed to the windows as "bridge-task".
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/events.hpp"
#include "util/error.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::link {

// Ok(result text) or Err(error text).
using TaskOutcome = util::Result<std::string>;

struct LinkTaskStep {
  std::string kind;
  std::string message;
  std::int64_t at_ms = 0;
};
const dispatch::Fields<LinkTaskStep>& record_fields(const LinkTaskStep*);

struct LinkTask {
  std::string id;
  std::string direction;  // "to_browser" or "from_browser"
  std::string title;
  std::string status;  // queued, running, waiting, stalled, done, failed, cancelled
  std::vector<LinkTaskStep> steps;
  std::int64_t started_ms = 0;
  std::int64_t updated_ms = 0;
  std::optional<std::string> result;
  std::optional<std::string> error;
  std::optional<std::uint32_t> queue_position;
  std::int64_t last_status_request_ms = 0;  // never serialised
};
const dispatch::Fields<LinkTask>& record_fields(const LinkTask*);
inline const dispatch::Event<LinkTask> kBridgeTask{"bridge-task"};

inline constexpr std::size_t kFinishedKept = 30;
inline constexpr std::size_t kStepsKept = 80;

// Trimmed; longer than `max` characters: the first `max` and "…".
std::string clip_text(std::string_view text, std::size_t max);
bool is_link_task_active(std::string_view status);
bool is_active_from_browser(const LinkTask& task);

// The application handle, stored once at set-up; until then no
// "bridge-task" is sent and tasks from the browser are refused.
void set_link_app(platform::App& app);
platform::App* link_app();

void create_link_task(const std::string& id, const std::string& direction, std::string_view title,
                      const std::string& status);
void record_link_task_step(const std::string& id, const std::string& kind, std::string_view message);
// A task keeps its first outcome; a Cancelled error is a cancel.
void finish_link_task(const std::string& id, const TaskOutcome& outcome);
void emit_bridge_task(const LinkTask& task);

std::vector<LinkTask> list_link_tasks();
std::optional<LinkTask> find_link_task(const std::string& id);
// Runs `f` on the list under its lock (for in-place changes by their
// owners); `f` must not send, wait or take another lock.
void with_link_tasks(const std::function<void(std::vector<LinkTask>&)>& f);

}  // namespace trovik::link

#pragma once
// Keeps both sides informed while linked tasks run: quiet tasks are marked
// stalled, asked about and given up; the desktop agent's progress on tasks
// from the browser goes to the extension; the browser's progress on tasks
// handed to it goes to the waiting run.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace trovik::platform {
class App;
}

namespace trovik::bridge {

struct WatchdogScan {
  std::vector<std::string> ask;      // send "status_request"
  std::vector<std::string> give_up;  // no news for more than 5 minutes
};
// One pass over the task list at `now_ms` (marks quiet tasks stalled).
WatchdogScan scan_link_tasks(std::int64_t now_ms);
// One tick after a scan: the requests and the give-ups.
void act_on_scan(const WatchdogScan& scan);

// Ticks every 5 s on the runtime for as long as the process runs.
void watch_link_tasks();

// The listener of the app's own "agent-progress".
void forward_zuvavez_progress(const nlohmann::json& payload);
void emit_browser_progress(platform::App& app, const std::string& source, const std::string& message);

// Stores the app handle, loads the link settings, listens to the app's own
// "agent-progress" and starts the watchdog.
void spawn_link_watchdog(platform::App& app);

}  // namespace trovik::bridge

#pragma once
// Desktop tasks handed over by the browser agent: accepted or refused,
// queued for one of two run slots, run by the desktop agent under
// "browser:" + id, reported back, cancelled on request.
#include <nlohmann/json.hpp>
#include <string>

namespace trovik::bridge {

// Refusals go back on the sender's own outbox.
class Outbox;
void accept_zuvavez_task(const nlohmann::json& message, bool linked, Outbox& sender);
void announce_queue_positions();
// True when the task was still queued (it is then finished with `reason`).
bool drop_queued_zuvavez_task(const std::string& id, const std::string& reason);
void report_zuvavez_task_status(const nlohmann::json& message);
void cancel_zuvavez_task_from_browser(const nlohmann::json& message);

// The text the desktop agent is given for a task from the browser.
std::string zuvavez_run_text(const std::string& task, const std::string& folder, const std::string& context);
// "done", "cancelled" (an error naming cancel or stopped) or "failed".
std::string handoff_status(bool ok, const std::string& error);

}  // namespace trovik::bridge

/*
 * Probes the backend, then folds connection, session, guard, memory, job and browser-link state
 * into one JSON report with a list of tips. tool_app_status drives the work: it runs the health
 * check, records and saves the result, and only then copies the connection state, so the report
 * already includes this probe. It takes one timestamp and one LinkView and passes both to
 * extension_report and link_tips, so the ages shown and the advice given rest on the same facts.
 * The remaining helpers only shape values for the report.
 */
#include "agent/tools/self_check.hpp"

#include <chrono>
#include <cmath>
#include <set>

#include "agent/browser_bridge.hpp"
#include "agent/checkpoint.hpp"
#include "agent/conn_state.hpp"
#include "agent/guard/guard_config.hpp"
#include "agent/jobs/jobs.hpp"
#include "agent/memory.hpp"
#include "backend/backend_client.hpp"
#include "bridge_memory/bridge_memory.hpp"
#include "commands/settings/backend_settings.hpp"
#include "util/format_ago.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

// An empty optional becomes an explicit JSON null, so its key stays in the report instead of
// vanishing.
template <class T>
json or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// Puts what the bridge sees now beside the stored history, so a disconnected browser still yields
// useful data. Ages are all measured against the caller's `now`.
json extension_report(const LinkView& link, std::int64_t now) {
  auto ago = [&](const std::optional<std::int64_t>& t) { return util::format_ago(t, now); };
  const auto& h = link.history;
  return {{"connected", link.now.connected},
          {"paired", link.now.linked},
          {"linked_via", or_null(link.now.linked_via)},
          {"browsers", link.now.browsers},
          {"paired_browsers", link.now.linked_browsers},
          {"port", link.now.port},
          {"tasks_in_flight", link.now.tasks_in_flight},
          {"history",
           {{"last_connected", ago(h.last_connected_ms)},
            {"last_paired", ago(h.last_paired_ms)},
            {"paired_via", or_null(h.paired_via)},
            {"last_disconnected", ago(h.last_disconnected_ms)},
            {"times_connected", h.connects_total},
            {"last_link_refusal", or_null(h.last_link_failure)},
            {"delegated_tasks",
             {{"done", h.tasks_ok},
              {"failed", h.tasks_failed},
              {"timed_out", h.tasks_timed_out},
              {"failure_streak", h.consecutive_task_failures},
              {"success_rate", success_rate(h.tasks_ok, h.tasks_failed)},
              {"last_duration_secs", or_null(h.last_task_secs)}}},
            {"last_task_error", or_null(h.last_task_error)},
            {"last_task_error_at", ago(h.last_task_error_ms)}}}};
}

// Returns the first tip that fits, going from no connection to no link, so the user gets one next
// step at a time. Only a connected and linked browser gives nullopt.
std::optional<std::string> link_tip(const LinkView& link, std::int64_t now) {
  const auto& h = link.history;
  if (!link.now.connected) {
    // No recorded connection at all calls for installing the extension; the later branches assume
    // it has worked here before.
    if (!h.last_connected_ms)
      return "No browser extension has ever connected to this desktop. Install Nolari Tessor in Chrome/Edge/Comet and "
             "sign in; the desktop must be running first.";
    // The window is just under 15 minutes: a disconnect 899999 ms ago still counts as recent, one
    // 900000 ms ago falls through to the general tip.
    if (h.last_disconnected_ms && now - *h.last_disconnected_ms <= 899'999)
      return "The extension disconnected " + util::format_ago(h.last_disconnected_ms, now) +
             " - the browser was probably closed or its background worker is asleep. Opening the browser reconnects "
             "it within a few seconds.";
    return "The browser extension is not connected right now. Open the browser with Nolari Tessor installed; short "
           "web steps can be done without it (open_url + find_elements + read_app_content).";
  }
  // The refusal reasons below come from history and may be stale, so a link that works now has to
  // return before they are looked at.
  if (link.now.linked) return std::nullopt;
  // Comparing an empty optional with text is false, so a link with no recorded refusal reaches the
  // general tip at the end.
  if (h.last_link_failure == "different_account")
    return "The extension is signed in to a DIFFERENT Nolari account than this desktop. Sign in to the same account in "
           "both, or enter the pairing code (extension settings -> Agents -> Browser link).";
  if (h.last_link_failure == "zuvavez_signed_out")
    return "Nolari Zuvavez is signed out, so it cannot verify the extension. Sign in here first.";
  return "A browser is connected but not linked. Sign in to the extension with the same account as this desktop (it "
         "links automatically), or enter the pairing code.";
}

}  // namespace

// The two checks are independent: a healthy link can still get the streak tip, and a broken one
// can get both.
std::vector<std::string> link_tips(const LinkView& link, std::int64_t now) {
  std::vector<std::string> tips;
  if (auto tip = link_tip(link, now)) tips.push_back(*tip);
  // A single failure gives no tip; the second in a row does.
  if (link.history.consecutive_task_failures > 1)
    tips.push_back("The last " + std::to_string(link.history.consecutive_task_failures) +
                   " delegated browser tasks failed (latest: " + link.history.last_task_error.value_or("") +
                   "). Prefer smaller, self-contained browser instructions, or do short web steps yourself.");
  return tips;
}

// Example: 2 done and 1 failed is 66.67, reported as 67. extension_report passes only the done and
// failed counts, so timed-out tasks are shown separately and do not enter the rate.
json success_rate(std::uint64_t done, std::uint64_t failed) {
  // Null keeps "nothing has run yet" apart from 0, which means that every counted task failed, and
  // avoids dividing by zero.
  if (done + failed == 0) return nullptr;
  return std::round(100.0 * static_cast<double>(done) / static_cast<double>(done + failed));
}

// Not a pure read: each call contacts the backend and updates the saved connection state. Only the
// health check is guarded, so an unreachable backend becomes part of the report rather than a
// failed tool call.
ToolOutcome tool_app_status(const AppState& state) {
  const std::string base = backend::current_base_url(*state.backend);
  // A steady clock keeps the latency right even if the system time is changed during the probe.
  const auto started = std::chrono::steady_clock::now();
  // Empty means reachable. This one value later decides the tip, the summary text and the
  // "reachable" field.
  std::optional<std::string> error;
  try {
    settings::check_backend_health(state);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Measured for a failed probe too, where it tells how long the failure took to show.
  const auto latency = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  if (error)
    record_conn_failure(base, *error);
  else
    record_conn_probe_ok(base, latency);
  save_conn_state(true);

  const bool signed_in = backend::current_user(*state.backend).has_value();
  // This may be something other than an array; the report then counts 0 servers.
  json mcp = settings::current_mcp_servers(state);
  const auto guard = load_guard_config();
  const auto memories = memory_entries();
  // A set counts each project once: scopes global, a, a, b give 4 entries and 2 projects.
  std::set<std::string> projects;
  for (const auto& m : memories)
    if (m.scope != "global") projects.insert(m.scope);
  const auto conn = conn_state_copy();
  const auto now = static_cast<std::int64_t>(now_epoch_ms());
  const LinkView link{browser_link_facts(), bridge_memory::bridge_memory_copy()};

  json tips = json::array();
  if (error)
    tips.push_back(
        "The backend did not answer the health check: check the internet connection, then Settings -> the backend URL "
        "(it must be the Nolari Vantor address). Model calls will keep retrying with backoff.");
  if (!signed_in)
    tips.push_back(
        "Not signed in: web_search, web_fetch and every model call need a session. Ask the user to sign in from the "
        "main window.");
  for (auto& tip : link_tips(link, now)) tips.push_back(std::move(tip));

  ToolOutcome out;
  out.text = std::string("backend ") + (error ? "UNREACHABLE" : "reachable") + " (" + std::to_string(latency) +
             " ms)" + (signed_in ? "" : ", not signed in");
  out.value = {
      {"app", {{"name", "Nolari Zuvavez"}, {"version", "0.2.26"}, {"os", "linux"}}},
      {"backend",
       {{"url", base},
        {"reachable", !error},
        {"latency_ms", latency},
        {"error", or_null(error)},
        {"prompt_version", or_null(conn.prompt_version)},
        {"last_ok", util::format_ago(conn.last_ok_ms, now)},
        {"last_error", or_null(conn.last_error)},
        {"last_error_at", util::format_ago(conn.last_error_ms, now)},
        {"calls_ok", conn.ok_total},
        {"calls_failed", conn.fail_total}}},
      {"session", {{"signed_in", signed_in}}},
      {"browser_extension", extension_report(link, now)},
      {"mcp_servers_configured", mcp.is_array() ? mcp.size() : 0},
      {"guard",
       {{"mode", guard.mode},
        {"deny_rules", guard.deny.size()},
        {"allow_rules", guard.allow.size()},
        {"pre_hooks", guard.pre_tool.size()},
        {"post_hooks", guard.post_tool.size()}}},
      {"background_jobs_running", count_running_jobs()},
      {"memory", {{"entries", memories.size()}, {"projects", projects.size()}}},
      {"tips", tips},
  };
  return out;
}

}  // namespace trovik::agent

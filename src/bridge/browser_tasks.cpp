/*
 * Hands web tasks to the extension and brings their outcomes back to the waiting run. Delegating
 * fills three tables under one id: the pending entry with the sending end of a channel and the
 * connection used, the receiving end, and the time of sending. Waiting takes the receiver and the
 * time; the pending entry stays until an outcome, a timeout or a cancel takes it. Cancel and steer
 * find the task's connection in that entry, so they must come before it is taken.
 */
#include "bridge/browser_tasks.hpp"

#include <thread>

#include "bridge/bridge_state.hpp"
#include "bridge/browser_attachments.hpp"
#include "bridge_memory/bridge_memory.hpp"
#include "link/link_tasks.hpp"
#include "link/task_tables.hpp"
#include "util/error.hpp"
#include "util/json_text.hpp"
#include "util/uuid.hpp"

namespace trovik::bridge {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kClosed = "The browser closed the task before returning a result.";

// Gives ids such as "t1-" plus the hex digits. The 16-bit counter wraps to 0 after 65535, so
// uniqueness rests on the random part.
std::string next_task_id() {
  auto n = bridge_state().next_task_number.fetch_add(1);
  return "t" + std::to_string(n) + "-" + util::random_uuid_v4_hex();
}

// Undoes the three entries of a task that could not be sent, so no later wait or cancel finds it.
void forget_task(const std::string& id) {
  link::pending_tasks().take(id);
  link::task_waiters().take(id);
  link::task_sent_at().take(id);
}

}  // namespace

bool wait_for_linked_browser(std::chrono::milliseconds timeout) {
  auto start = Clock::now();
  for (;;) {
    // Checked before the clock, so a timeout of 0 still gets one look. The sleep isn't shortened
    // to fit, so a false can come up to about 250 ms late.
    if (is_extension_connected() && is_primary_linked()) return true;
    if (Clock::now() - start >= timeout) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

util::Result<std::string> delegate_browser_task(const std::string& source, const std::string& task,
                                                const json& options) {
  if (!is_extension_connected())
    return util::fail(
        "No browser extension is connected. Open a Chromium browser (Chrome/Edge/Comet) with the Nolari Tessor "
        "extension installed and signed in, then try again.");
  if (!is_primary_linked())
    return util::fail(
        "The browser is connected but not linked to this Nolari Zuvavez. Sign in to the extension with the same "
        "account as Nolari Zuvavez (it links automatically), or enter the pairing code from Agents \u2192 Browser "
        "link in the extension's settings.");
  // Read once, so the pending entry and the send name the same connection even if the primary
  // changes meanwhile.
  auto conn = bridge_state().primary.load();
  auto id = next_task_id();
  auto [sender, receiver] = link::make_outcome_channel();
  link::pending_tasks().put(id, link::PendingBrowserTask{std::move(sender), source, conn});
  link::task_waiters().put(id, std::move(receiver));
  link::task_sent_at().put(id, Clock::now());
  // Listed before it is sent: a result that comes back at once finds its entry.
  link::create_link_task(id, "to_browser", task, "running");
  if (send_to_connection(conn, json{{"type", "delegate"}, {"id", id}, {"task", task}, {"options", options}}))
    return id;
  forget_task(id);
  std::string message = "Failed to send the task to the browser extension (link dropped).";
  link::finish_link_task(id, util::fail(message));
  bridge_memory::note_browser_task_failed("link dropped while sending", false);
  return util::fail(message);
}

void record_browser_outcome(const std::string& id, const link::BrowserOutcome& outcome,
                            std::optional<std::chrono::steady_clock::time_point> sent) {
  // The list keeps file markers, never the files.
  link::finish_link_task(id, outcome ? link::TaskOutcome(nolari_files::summarize_browser_files(*outcome))
                                     : link::TaskOutcome(std::unexpected(outcome.error())));
  if (outcome) {
    std::optional<std::uint64_t> secs;
    // Whole seconds, rounded down: 2.9 s counts as 2. Without a sending time the success is noted
    // with no duration.
    if (sent) secs = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - *sent).count();
    bridge_memory::note_browser_task_ok(secs);
  } else {
    bridge_memory::note_browser_task_failed(outcome.error().message, false);
  }
}

// Blocks the calling thread. Taking the receiver makes this a one-time call: a second wait on the
// same id gets the "No pending" error.
link::BrowserOutcome await_browser_result(const std::string& id, std::uint64_t wait_secs) {
  auto receiver = link::task_waiters().take(id);
  if (!receiver) return util::fail("No pending browser task with id \"" + id + "\".");
  auto sent = link::task_sent_at().take(id);
  // A wait_secs of 0 to 4 still waits 5 seconds.
  auto waited = receiver->wait_for(std::chrono::seconds(std::max<std::uint64_t>(wait_secs, 5)));
  if (auto* outcome = std::get_if<link::BrowserOutcome>(&waited)) {
    record_browser_outcome(id, *outcome, sent);
    return std::move(*outcome);
  }
  // The sending end went away with no outcome sent, so there is nothing more to wait for.
  if (std::holds_alternative<link::ChannelClosed>(waited)) {
    link::take_pending_task(id);
    bridge_memory::note_browser_task_failed(kClosed, false);
    return util::fail(kClosed);
  }
  // The cancel goes first because it reads the connection from the pending entry; with the entry
  // already taken it would go to whichever connection is primary now.
  cancel_browser_task(id);
  link::take_pending_task(id);
  std::string message =
      "The browser task timed out after " + std::to_string(wait_secs) + "s (the extension was told to stop).";
  link::finish_link_task(id, util::fail(message, util::ErrorKind::TimedOut));
  bridge_memory::note_browser_task_failed(message, true);
  return util::fail(message, util::ErrorKind::TimedOut);
}

// Only sends the message; the pending entry and the waiter stay as they are. With no entry for the
// id it falls back to the primary.
void cancel_browser_task(const std::string& id) {
  auto conn = link::pending_tasks().with([&](auto& m) {
    auto it = m.find(id);
    return it == m.end() ? bridge_state().primary.load() : it->second.conn;
  });
  send_to_connection(conn, json{{"type", "cancel"}, {"id", id}});
}

// Unlike a cancel, a steer has no fallback: without a pending entry the task is over and the
// answer is false.
bool steer_browser_task(const std::string& id, const std::string& text) {
  auto conn = link::pending_tasks().with([&](auto& m) -> std::optional<std::uint64_t> {
    auto it = m.find(id);
    if (it == m.end()) return std::nullopt;
    return it->second.conn;
  });
  if (!conn) return false;
  return send_to_connection(*conn, json{{"type", "steer"}, {"id", id}, {"text", text}});
}

void fail_browser_task(const std::string& id, const util::Error& error) {
  // Taking the entry before sending means that only one caller can answer the waiter; with the
  // entry already gone, only the task list is updated.
  if (auto pending = link::take_pending_task(id); pending && pending->waiter)
    pending->waiter->send(std::unexpected(error));
  link::finish_link_task(id, std::unexpected(error));
}

void fail_browser_task_as_cancelled(const std::string& id) {
  fail_browser_task(id, {"cancelled", util::ErrorKind::Cancelled});
}

// Only "running" keeps the task alive. Any other state, a missing one included, gives it up, so
// the waiting run ends now rather than at its timeout.
void handle_browser_status(const json& message) {
  if (!message.is_object() || !message.contains("id") || !message["id"].is_string()) return;
  auto id = message["id"].get<std::string>();
  auto text_of = [&](const char* key) { return util::json_text_or(message, key); };
  if (text_of("state") == "running") {
    auto step = text_of("step");
    link::record_link_task_step(id, "tool-result",
                                step.empty() ? "Browser agent still working" : "Browser agent still working: " + step);
    return;
  }
  fail_browser_task(id, {"The browser agent lost this task (the extension may have restarted). Try again."});
}

void cancel_browser_tasks_of(const std::string& source) {
  // The run's wait ends now, not when (or whether) the extension answers.
  for (const auto& id : link::pending_ids_of_source(source)) {
    // Told to stop while the pending entry still names its connection; the next call removes that
    // entry.
    cancel_browser_task(id);
    fail_browser_task_as_cancelled(id);
  }
}

// A task that ended since the ids were listed, or whose connection is gone, isn't counted.
std::size_t steer_browser_tasks_of(const std::string& source, const std::string& text) {
  std::size_t handed = 0;
  for (const auto& id : link::pending_ids_of_source(source))
    if (steer_browser_task(id, text)) ++handed;
  return handed;
}

}  // namespace trovik::bridge

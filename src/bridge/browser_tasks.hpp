#pragma once
// Web tasks the desktop hands to the linked browser extension: sending,
// waiting for the outcome, cancelling, steering, giving up, and turning the
// browser's answer into a tool result.
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "agent/tool_base/outcome.hpp"
#include "link/task_tables.hpp"
#include "util/error.hpp"

namespace trovik::bridge {

// True as soon as an extension is connected and the primary is linked
// (checked every 250 ms); false when `timeout` passes first.
bool wait_for_linked_browser(std::chrono::milliseconds timeout);

// Sends a "delegate" to the primary; Ok(task id) or Err(sentence).
util::Result<std::string> delegate_browser_task(const std::string& source, const std::string& task,
                                                const nlohmann::json& options);

// Takes the task's waiter and waits at most `wait_secs` (at least 5) for its
// outcome; Ok(result text with its file blocks found, not saved yet) or
// Err(sentence).
link::BrowserOutcome await_browser_result(const std::string& id, std::uint64_t wait_secs);

// A task's outcome arrived: the task list and the link statistics learn of it.
void record_browser_outcome(const std::string& id, const link::BrowserOutcome& outcome,
                            std::optional<std::chrono::steady_clock::time_point> sent);

void cancel_browser_task(const std::string& id);
// True when a "steer" was handed to the task's connection.
bool steer_browser_task(const std::string& id, const std::string& text);
// Gives the task up: its waiter gets `error`.
void fail_browser_task(const std::string& id, const util::Error& error);
// Gives the task up as stopped on request.
void fail_browser_task_as_cancelled(const std::string& id);
// The extension's "status" answer about a task.
void handle_browser_status(const nlohmann::json& message);

// Cancels / steers every pending task delegated by one run; answers how
// many steers were handed over.
void cancel_browser_tasks_of(const std::string& source);
std::size_t steer_browser_tasks_of(const std::string& source, const std::string& text);

}  // namespace trovik::bridge

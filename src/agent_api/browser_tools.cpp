/*
 * Turns a tool name and JSON arguments into an MCP text result for web work done in the linked
 * browser. call_browser_tool picks the handler; a new task goes to the bridge and is then either
 * awaited on the calling thread or left running, with its task_id handed back. Later calls reach a
 * running task by that id, and a poll takes its waiter out of a shared table and puts it back if
 * no result came in time. Failures the handlers detect are returned as results with the error flag
 * set.
 */
#include "agent_api/browser_tools.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <variant>

#include "agent_api/methods.hpp"
#include "bridge/browser_attachments.hpp"
#include "bridge/browser_tasks.hpp"
#include "bridge/link_settings.hpp"
#include "link/link_tasks.hpp"
#include "link/task_tables.hpp"
#include "util/text.hpp"

namespace trovik::agent_api {

using nlohmann::json;

namespace {

// Seconds. The range applies only to a timeout the caller gives: 5 becomes 10 and 5000 becomes
// 900, while a missing or unusable value takes the default.
constexpr std::uint64_t kDefaultTimeout = 240, kMinTimeout = 10, kMaxTimeout = 900;
constexpr std::uint64_t kDefaultWait = 60, kMaxWait = 120;
constexpr std::size_t kMaxOptionChars = 20000;

// Atomic because requests are served on separate threads, and two runs sharing a number would
// share a source, through which runs are cancelled.
std::atomic<std::uint64_t> api_task_counter{1};

json param(const char* type, const char* description = nullptr) {
  json p = {{"type", type}};
  if (description) p["description"] = description;
  return p;
}

// A null `required` leaves the key out of the schema, so a tool without mandatory arguments simply
// omits the last parameter.
json declaration(const char* name, const char* description, json properties, json required = nullptr) {
  json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.is_null()) schema["required"] = std::move(required);
  return {{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

// A JSON number that is a whole number of at least 0.
std::optional<std::uint64_t> whole_number(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // Covers non-negative values held as signed integers. A negative number, a fraction such as 60.0
  // or a quoted "60" gives nothing, and the callers then use their default.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::string compact(const json& v) { return v.dump(); }

json nolari_status(const AgentApiConfig& config) {
  auto s = bridge::bridge_link_snapshot();
  // The connection is tested first because linking matters only once an extension is connected;
  // the hint therefore names the next step the user has to take.
  std::string hint = !s.connected         ? "Open Chrome/Edge with the Nolari Tessor extension signed in."
                     : s.primary_linked   ? "Ready."
                                          : "Sign in to the extension with the same account as Nolari Zuvavez.";
  json status = {{"browser_extension_connected", s.connected},
                 {"browser_extension_linked", s.primary_linked},
                 {"browser_tasks_running", s.pending_tasks},
                 {"zuvavez_task_allowed", config.allow_zuvavez},
                 {"hint", hint},
                 {"linked_browsers", s.linked_connections}};
  return mcp_text_result(compact(status), false);
}

// The URL is not written into the text: browser_task passes it on separately as an option, and the
// wording only tells the browser agent whether to expect one.
std::string read_page_instruction(const json& args) {
  std::string url = json_str_arg(args, "url"), question = json_str_arg(args, "question");
  std::string out = "READ ONLY - do not click, type or submit anything. ";
  out += url.empty() ? "Read the page in the active tab. " : "Open the given URL and read it. ";
  out += "Return the page title, its URL, the main text (cleaned, no menus) and the important links and form fields.";
  if (!question.empty()) out += " Focus on: " + question;
  return out;
}

// Serves both browser_task and browser_read_page, so url, context, timeout_seconds and background
// are read from the arguments in either case. In the foreground it blocks the calling thread until
// the result, an error or the timeout.
json browser_task(const std::string& instruction, const json& args, const RunStarted& started) {
  if (instruction.empty()) return mcp_text_result("browser_task needs an 'instruction'.", true);
  json options = json::object();
  // Empty values are left out, so an empty url counts as no url. The length limit applies to each
  // option separately, and longer text is cut, not refused.
  for (const char* key : {"url", "context"})
    if (std::string v = json_str_arg(args, key); !v.empty()) options[key] = std::string(util::first_chars(v, kMaxOptionChars));
  std::uint64_t timeout = kDefaultTimeout;
  if (auto t = whole_number(args, "timeout_seconds")) timeout = std::clamp(*t, kMinTimeout, kMaxTimeout);
  // One source names this run throughout: for delegation, for the cancel hook and for saving
  // attachments.
  const std::string source = next_api_source();
  auto snapshot = bridge::bridge_link_snapshot();
  // Gives a browser that is still connecting up to ten seconds. The outcome is not examined here,
  // since delegate_browser_task reports its own error if the task cannot be handed over.
  if (!snapshot.connected || !snapshot.primary_linked) bridge::wait_for_linked_browser(std::chrono::seconds(10));

  auto delegated = bridge::delegate_browser_task(source, instruction, options);
  if (!delegated) return mcp_text_result(delegated.error().message, true);
  // Only the JSON boolean true counts; 1 or "true" runs in the foreground. Returning before
  // `started` is called leaves the connection without a run source, so closing that connection
  // does not cancel the background task.
  if (args.is_object() && args.value("background", json()) == true)
    return mcp_text_result(compact({{"next", "browser_task_result to collect it, browser_task_steer to add instructions"},
                                    {"status", "running"},
                                    {"task_id", *delegated}}),
                           false);
  // A connection that outlives its limit stops the task through its source.
  if (started) started(source);
  auto result = bridge::await_browser_result(*delegated, timeout);
  if (!result) return mcp_text_result(result.error().message, true);
  return mcp_text_result(bridge::save_browser_attachments(source, *result), false);
}

// Keeps "no result yet" apart from BrowserOutcome, which already stands for either a result or a
// failure.
struct StillRunning {};
using Collected = std::variant<link::BrowserOutcome, StillRunning>;

// Takes the waiter out of the table for the length of the wait, so one caller at a time holds it;
// another call with the same id meanwhile gets the "No pending browser task" error. A finished or
// closed task is not put back, which makes its result collectable once.
Collected collect_browser_result(const std::string& id, std::uint64_t wait_secs) {
  auto receiver = id.empty() ? std::nullopt : link::task_waiters().take(id);
  if (!receiver)
    return link::BrowserOutcome(std::unexpected("No pending browser task with id \"" + id +
                                             "\" (already collected, or never started)."));
  auto waited = receiver->wait_for(std::chrono::seconds(wait_secs));
  if (auto* outcome = std::get_if<link::BrowserOutcome>(&waited)) {
    // Recorded before the outcome is moved out on the next line. Taking the sent time also removes
    // that entry, which has no further use.
    bridge::record_browser_outcome(id, *outcome, link::task_sent_at().take(id));
    return std::move(*outcome);
  }
  // No result can arrive on a closed channel, so the pending entry is dropped as well and the
  // caller gets an error instead of an invitation to poll again.
  if (std::holds_alternative<link::ChannelClosed>(waited)) {
    link::take_pending_task(id);
    return util::fail("The browser closed the task before returning a result.");
  }
  // Without this the next poll would find no waiter and report a task that is still running as
  // already collected.
  link::task_waiters().put(id, std::move(*receiver));
  return StillRunning{};
}

json browser_task_result(const json& args) {
  std::string id = json_str_arg(args, "task_id");
  // Only the upper end is limited: 500 becomes 120, 0 is a poll that does not wait, and -5 or a
  // missing value becomes 60.
  std::uint64_t wait = std::min(whole_number(args, "wait_seconds").value_or(kDefaultWait), kMaxWait);
  auto collected = collect_browser_result(id, wait);
  if (std::holds_alternative<StillRunning>(collected))
    return mcp_text_result(compact({{"next", "call browser_task_result again"}, {"status", "running"}, {"task_id", id}}),
                           false);
  const auto& outcome = std::get<link::BrowserOutcome>(collected);
  if (!outcome) return mcp_text_result(outcome.error().message, true);
  // A poll knows the task id but not the "api:N" source the task began with, so attachments
  // collected this way go under one fixed source.
  return mcp_text_result(bridge::save_browser_attachments("api:poll", *outcome), false);
}

json browser_task_steer(const json& args) {
  std::string id = json_str_arg(args, "task_id"), message = json_str_arg(args, "message");
  if (message.empty()) return mcp_text_result("browser_task_steer needs a 'message'.", true);
  // A false answer is reported as an error that points to browser_task_result, because a task that
  // has just finished may still have a result to collect.
  if (bridge::steer_browser_task(id, message))
    return mcp_text_result("Sent. The browser agent will fold it in at its next step.", false);
  return mcp_text_result(
      "That task is not running any more (finished, cancelled or unknown id). Collect it with browser_task_result.",
      true);
}

}  // namespace

// fetch_add returns the value before the increment, so the first source is "api:1". Numbering
// starts again with each process.
std::string next_api_source() { return "api:" + std::to_string(api_task_counter.fetch_add(1)); }

// The names must match those compared in call_browser_tool, and the argument keys those the
// handlers read. The limits quoted in the descriptions (240, 900, 120, 60) are plain text and have
// to be changed together with the constants above.
json browser_tool_declarations() {
  return json::array({
      declaration("nolari_status",
                  "Is Nolari ready? Reports whether the browser extension (Nolari Tessor) is connected and linked, and "
                  "whether zuvavez_task is allowed. Call first when something fails.",
                  json::object()),
      declaration(
          "browser_task",
          "Do a task in the user's REAL browser through the Nolari Tessor extension: logged-in sites, forms, "
          "dashboards, multi-step web flows, reading pages. Give a complete instruction (goal, site/URL, what to "
          "return). It runs its own plan-act-verify loop and returns the outcome as text.",
          {{"instruction", param("string", "Self-contained description of the web task and the result wanted.")},
           {"url", param("string", "Optional page to start on.")},
           {"context", param("string", "Optional data the browser needs (values to enter, file contents). It cannot read the PC.")},
           {"timeout_seconds", param("integer", "Default 240, max 900 (ignored when background is true).")},
           {"background", param("boolean", "true = return a task_id at once and keep working; then use browser_task_result / "
                                           "browser_task_steer. Best for anything that may take over a minute.")}},
          {"instruction"}),
      declaration("browser_task_result",
                  "Collect a background browser task: waits up to wait_seconds (max 120) and returns the result, or "
                  "says it is still running (call again).",
                  {{"task_id", param("string")}, {"wait_seconds", param("integer", "Default 60.")}}, {"task_id"}),
      declaration("browser_task_steer",
                  "Add to a RUNNING browser task: a clarification, extra detail or a change of plan (\"also compare the "
                  "second plan\", \"use the work account\"). The browser agent reads it at its next step and adapts.",
                  {{"task_id", param("string")}, {"message", param("string")}}, {"task_id", "message"}),
      declaration("browser_task_cancel", "Stop a running browser task.", {{"task_id", param("string")}}, {"task_id"}),
      declaration("browser_read_page",
                  "Fast read-only look at a page in the user's real browser (their login applies): returns the page's "
                  "title, URL and main text, plus the key links/fields. Use instead of browser_task when you only need "
                  "to READ. Omit url to read the tab they are on.",
                  {{"url", param("string", "Page to open and read. Omit for the active tab.")},
                   {"question", param("string", "Optional: what to look for, so the answer is focused.")}}),
  });
}

// An empty optional means only that the name is unknown here; a tool that fails still returns a
// value, so the caller can tell the two apart.
std::optional<json> call_browser_tool(const std::string& name, const json& args, const AgentApiConfig& config,
                                      const RunStarted& started) {
  if (name == "nolari_status") return nolari_status(config);
  if (name == "browser_task") return browser_task(json_str_arg(args, "instruction"), args, started);
  if (name == "browser_read_page") return browser_task(read_page_instruction(args), args, started);
  if (name == "browser_task_result") return browser_task_result(args);
  if (name == "browser_task_steer") return browser_task_steer(args);
  if (name == "browser_task_cancel") {
    // The reply confirms the request, not its effect: it is the same whether or not the id
    // belonged to a running task.
    bridge::cancel_browser_task(json_str_arg(args, "task_id"));
    return mcp_text_result("Asked the browser to stop that task.", false);
  }
  return std::nullopt;
}

}  // namespace trovik::agent_api

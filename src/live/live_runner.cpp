/*
 * Runs a whole live session for one source: it registers the run, shows the banner, opens voice
 * devices, fetches a token and makes connections until one yields a result. Connection outcomes
 * become either a final result, one retry with compat declarations or a delayed reconnect. The
 * session state, the task-sent flag and the token are shared by the connections of a session.
 * Failures end as an error result, so cleanup follows in one place whichever way the session
 * ended.
 */
#include "live/live_runner.hpp"

#include <thread>

#include "agent/browser_bridge.hpp"
#include "agent/drive/context_blocks.hpp"
#include "agent/drive/live_route.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "analytics/analytics.hpp"
#include "backend/errors.hpp"
#include "backend/request.hpp"
#include "live/live_driver.hpp"
#include "live/live_tools.hpp"
#include "platform/app.hpp"
#include "shield/banner.hpp"
#include "util/json_depth.hpp"
#include "util/json_text.hpp"
#include "util/log.hpp"

namespace trovik::live {

using nlohmann::json;

namespace {

constexpr std::uint32_t kMaxReconnects = 4;
const char* const kUnavailable =
    "Live mode is not available on Nolari Vantor yet (it needs the /api/agent/live-token update, and "
    "GEMINI_LIVE_ENABLED must not be 0). Run the task without Live mode.";

// Thrown while the token is requested and caught in run_live_session, where its text becomes the
// error result.
struct SessionFailed {
  std::string text;
};

// Only a realtime address that keeps the token private: TLS, or plain to
// this machine.
bool acceptable_ws_url(const std::string& url) {
  if (url.rfind("wss://", 0) == 0) return true;
  for (const char* local : {"ws://127.0.0.1:", "ws://127.0.0.1/", "ws://[::1]:", "ws://[::1]/", "ws://localhost:",
                            "ws://localhost/"})
    if (url.rfind(local, 0) == 0) return true;
  return url == "ws://127.0.0.1" || url == "ws://[::1]" || url == "ws://localhost";
}

LiveToken request_live_token(const backend::BackendClient& backend, bool voice, const json& tool_names) {
  auto session = backend::current_session_token(backend);
  if (!session) throw SessionFailed{"Not signed in"};
  json body = {{"promptContext", {{"voice", voice}, {"toolNames", tool_names}, {"environment", agent::environment_block()}}}};
  auto result = backend::send_backend(backend, {"POST", "/api/agent/live-token", body, *session, std::chrono::seconds(15)});
  if (auto* error = std::get_if<net::TransportError>(&result)) throw SessionFailed{backend::describe_network_error(*error)};
  const auto& response = std::get<net::HttpResponse>(result);
  // These two statuses are read as the feature being absent on the server, so they get the fixed
  // explanation and not the general error text.
  if (response.status == 503 || response.status == 404) throw SessionFailed{kUnavailable};
  if (!response.success())
    throw SessionFailed{"Live session token failed (" + std::to_string(response.status) +
                        "): " + backend::friendly_error_text(response.status, backend::body_text(response))};
  std::string error;
  json reply = util::parse_bounded_json(response.body, &error);
  if (reply.is_discarded()) throw SessionFailed{"Failed to parse live token: " + error};
  // A reply that is JSON but no object, or that lacks a token or a usable address, is reported as
  // live mode being unavailable. Only a reply that does not parse gets the parser's error.
  if (!reply.is_object()) throw SessionFailed{kUnavailable};
  LiveToken token{util::json_text_or(reply, "token"), util::json_text_or(reply, "wsUrl"),
                  util::json_text_or(reply, "model"), util::json_text_or(reply, "system")};
  if (token.token.empty() || token.ws_url.empty() || !acceptable_ws_url(token.ws_url)) throw SessionFailed{kUnavailable};
  return token;
}

// Runs connections until one gives the session's result.
LiveResult connect_until_done(LiveDriveInput& in, LiveSessionState& state, bool browser_tools) {
  // compat stays on once set. task_sent is shared with the driver, which sets it after sending the
  // task and clears it when a resume handle is refused. attempts counts drops over the whole
  // session, not just those in a row.
  bool compat = false, task_sent = false;
  std::uint32_t attempts = 0;
  for (;;) {
    // Built anew for each connection, because compat may have changed since the last one.
    in.declarations = live_tool_declarations(!compat, browser_tools);
    LiveDriveOutcome got = drive_live_session(in, state, task_sent);
    if (auto* finished = std::get_if<outcome::Finished>(&got)) return {false, finished->text};
    if (std::holds_alternative<outcome::Stopped>(got)) return {true, live_progress_summary("Live session stopped.", state)};
    if (auto* failed = std::get_if<outcome::Failed>(&got)) return {true, live_progress_summary(failed->text, state)};
    if (auto* refused = std::get_if<outcome::SetupRefused>(&got)) {
      // A refusal is retried once at most, and not while the task counts as sent.
      if (compat || task_sent) return {true, live_progress_summary(refused->reason, state)};
      util::log_warn("live", "setup refused (" + refused->reason + "), retrying in compat mode");
      compat = true;
      continue;
    }
    const auto& dropped = std::get<outcome::Dropped>(got);
    ++attempts;
    // A Stop that arrived as the connection dropped is noticed here, before the wait and a new
    // connection.
    if (agent::is_cancelled(in.source)) return {true, live_progress_summary("Live session stopped.", state)};
    // Four drops are followed by a reconnect, after waits of 400, 800, 1200 and 1600 ms; the fifth
    // ends the session.
    if (attempts > kMaxReconnects || LiveClock::now() - in.session_start > kLiveSessionLimit)
      return {true, live_progress_summary("The live connection kept dropping (" + dropped.reason + ").", state)};
    agent::emit_progress(in.app, in.source, "thinking", "Reconnecting the live session\u2026");
    std::this_thread::sleep_for(std::chrono::milliseconds(400 * attempts));
  }
}

void track_live_end(platform::App* app, const std::string& source, bool voice, bool error) {
  if (!app) return;
  try {
    // The surface is the part of the source before the first colon: "chat:12" gives "chat", and a
    // source without a colon is used whole.
    analytics::track_event(*app, "agent_live_end",
                           {{"surface", source.substr(0, source.find(':'))}, {"voice", voice}, {"status", error ? "stopped" : "done"}});
  } catch (const std::exception&) {
    // A usage event that cannot be recorded is ignored.
  }
}

}  // namespace

LiveResult run_live_session(platform::App* app, const backend::BackendClient& backend, const std::string& task,
                            const std::string& source, bool voice) {
  // Clears a cancel request left under this source, which would otherwise stop the new run at its
  // first check.
  agent::take_cancel_request(source);
  agent::register_run(source);
  if (app) shield::begin_working_banner(*app, source, task);
  // Read once, so the tool names in the token request and the declarations of later connections
  // rest on the same answer.
  const bool browser_tools = agent::browser_linked();
  json tool_names = json::array();
  for (const auto& d : live_tool_declarations(false, browser_tools)) tool_names.push_back(d["name"]);
  agent::emit_progress(app, source, "plan", voice ? "Live: watching your screen and listening" : "Live: watching your screen");

  LiveDevices devices = voice ? open_live_devices(app, source) : LiveDevices{};
  LiveSessionState state;
  LiveDriveInput in;
  // These pointers refer into devices, which must stay in place until the last connection has
  // ended. They are null for a session without voice or a device that did not open.
  in.speaker = devices.speaker ? &*devices.speaker : nullptr;
  in.mic = devices.mic ? &*devices.mic : nullptr;
  // The time limit counts from here, so fetching the token and reconnecting use it up too.
  in.session_start = LiveClock::now();
  in.app = app;
  in.backend = &backend;
  in.source = source;
  in.task = task;
  in.voice = voice;
  LiveResult result;
  try {
    in.token = request_live_token(backend, voice, tool_names);
    result = connect_until_done(in, state, browser_tools);
  } catch (const SessionFailed& failed) {
    // Exceptions become an error result here, so the steps below still run and the source does not
    // stay registered with its banner showing.
    result = {true, failed.text};
  } catch (const std::exception& e) {
    result = {true, e.what()};
  }

  // The devices are released only now, as the connections used them through the pointers in the
  // input.
  devices.release();
  if (app) shield::end_working_banner(*app, source);
  agent::unregister_run(source);
  // A Stop that came too late for this run is dropped, so it does not reach the next one under the
  // same source.
  agent::take_cancel_request(source);
  track_live_end(app, source, voice, result.error);
  return result;
}

// Installs the session as a callback, so the agent code can start it without depending on this
// module; the lambda captures nothing and only repacks the result.
void register_live_mode() {
  agent::set_live_session_runner([](platform::App* app, const backend::BackendClient& backend, const std::string& task,
                                    const std::string& source, bool voice) {
    auto r = run_live_session(app, backend, task, source, voice);
    return agent::RunResult{r.error, r.text};
  });
}

}  // namespace trovik::live

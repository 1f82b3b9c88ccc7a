/*
 * Sends one video question to the backend and turns the reply into plain text. The session token
 * is fetched first, then the body is posted with it, and the answer passes transport, JSON, status
 * and text checks in that order. The first check that fails ends the call with a CommandError.
 */
#include "backend/video_request.hpp"

#include <chrono>

#include "backend/errors.hpp"
#include "backend/request.hpp"
#include "dispatch/command.hpp"
#include "util/json_depth.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"

namespace trovik::backend {

using nlohmann::json;

// Watching takes 20-90 s on the service; leave room beyond that.
constexpr std::chrono::milliseconds kVideoTimeout{170'000};

json video_request_body(const VideoRequest& request) {
  json body = {{"mode", request.mode}, {"question", request.question}, {"url", request.url}};
  // Tests whether a bound is set, not its value: a start of 0 is sent, an unset one is left out
  // instead of sent as null.
  if (request.start_sec) body["startSec"] = *request.start_sec;
  if (request.end_sec) body["endSec"] = *request.end_sec;
  return body;
}

std::string watch_video_via_backend(const BackendClient& backend, const VideoRequest& request) {
  auto token = current_session_token(backend);
  if (!token) throw CommandError("Not signed in");
  auto result = send_backend(backend, {"POST", "/api/agent/video", video_request_body(request), *token, kVideoTimeout});
  if (auto* error = std::get_if<net::TransportError>(&result)) throw CommandError(describe_network_error(*error));
  const auto& response = std::get<net::HttpResponse>(result);
  // The body is read before the status: an error page that is not JSON says so.
  std::string error;
  json reply = util::parse_bounded_json(response.body, &error);
  if (reply.is_discarded()) throw CommandError("Failed to parse video reply: " + error);
  auto string_member = [&](const char* key) { return util::json_text(reply, key); };
  if (!response.success()) {
    // The service's own sentence wins; without one, a status of 503 reads "Video failed (503)".
    if (auto error = string_member("error")) throw CommandError(*error);
    throw CommandError("Video failed (" + std::to_string(response.status) + ")");
  }
  auto text = string_member("text");
  if (!text || !util::has_non_space(*text))
    throw CommandError("The model returned nothing for this video.");
  return *text;
}

}  // namespace trovik::backend

#include "meeting/answer_stream.hpp"

#include "backend/chat.hpp"
#include "backend/errors.hpp"
#include "backend/request.hpp"
#include "meeting/meeting_events.hpp"
#include "meeting/model_call.hpp"
#include "util/error.hpp"
#include "util/json_depth.hpp"
#include "util/text.hpp"

namespace trovik::meeting {
namespace {

using nlohmann::json;

constexpr const char* kEmptyAnswer = "The assistant returned an empty answer - try again.";

std::string failed_status(std::uint64_t status, std::string_view body) {
  return "Agent step failed (" + std::to_string(status) + "): " +
         backend::friendly_error_text(static_cast<std::uint16_t>(std::min<std::uint64_t>(status, 65'535)), body);
}

util::Result<std::string> plain_answer(const MeetingServices& services, const std::string& system,
                                       const json& contents, std::optional<std::uint32_t> thinking) {
  auto reply = request_model_step(services.backend, system, contents, json::array(), thinking);
  if (!reply) return util::fail(friendly_ai_error(reply.error().message));
  std::string text = model_reply_text(*reply);
  if (text.empty()) return util::fail(kEmptyAnswer);
  return text;
}

}  // namespace

std::optional<StreamEvent> read_stream_line(std::string_view line) {
  if (line.rfind("data:", 0) != 0) return std::nullopt;
  std::string payload(util::trim_unicode(line.substr(5)));
  json value = util::parse_bounded_json(payload);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  if (value.contains("delta") && value["delta"].is_string()) return StreamDelta{value["delta"].get<std::string>()};
  if (value.contains("error") && value["error"].is_string()) {
    std::uint64_t status = 500;
    if (value.contains("status") && value["status"].is_number_unsigned()) status = value["status"].get<std::uint64_t>();
    return StreamError{status, payload};
  }
  if (value.contains("done") && value["done"] == true) {
    StreamDone done;
    if (value.contains("text") && value["text"].is_string()) done.text = value["text"].get<std::string>();
    return done;
  }
  return std::nullopt;
}

std::vector<StreamEvent> AnswerLineReader::feed(std::string_view chunk) {
  pending_.append(chunk);
  std::vector<StreamEvent> events;
  std::size_t start = 0;
  for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = util::lossy_utf8(std::string_view(pending_).substr(start, nl + 1 - start));
    if (auto event = read_stream_line(util::trim_unicode(line))) events.push_back(std::move(*event));
  }
  pending_.erase(0, start);
  return events;
}

util::Result<std::string> stream_copilot_answer(const MeetingServices& services,
                                                const std::string& system, const json& contents,
                                                std::optional<std::uint32_t> thinking_budget,
                                                const std::optional<std::string>& request_id) {
  if (!request_id) return plain_answer(services, system, contents, thinking_budget);
  auto token = backend::current_session_token(services.backend);
  if (!token) return util::fail(friendly_ai_error("Not signed in - open the Nolari Zuvavez window and try again."));
  json body = {{"system", system}, {"contents", contents}, {"model", backend::chat_model_name()}};
  if (thinking_budget) body["thinkingBudget"] = *thinking_budget;
  net::HttpRequest request = backend::build_request(services.backend, {"POST", "/api/agent/stream", body, *token, {}});
  request.headers.emplace_back("Accept", "text/event-stream");

  AnswerLineReader reader;
  std::string accumulated;
  std::optional<std::string> done_text;
  bool done = false;
  std::optional<std::string> failure;
  auto result = services.backend.client->stream(request, [&](std::string_view chunk) {
    for (auto& event : reader.feed(chunk)) {
      if (auto* delta = std::get_if<StreamDelta>(&event)) {
        accumulated += delta->text;
        dispatch::emit(services.emit, kMeetingAnswerDelta, {*request_id, delta->text});
      } else if (auto* error = std::get_if<StreamError>(&event)) {
        failure = failed_status(error->status, error->payload);
        return false;
      } else {
        done_text = std::get<StreamDone>(event).text;
        done = true;
        return false;
      }
    }
    return true;
  });
  if (failure) return util::fail(friendly_ai_error(*failure));
  if (!done) {
    if (auto* error = std::get_if<net::TransportError>(&result))
      return util::fail(friendly_ai_error(backend::describe_network_error(*error)),
                        backend::network_error_kind(*error));
    const auto& response = std::get<net::HttpResponse>(result);
    if (response.status == 404) return plain_answer(services, system, contents, thinking_budget);
    if (!response.success()) {
      if (response.status == 401) {
        backend::clear_session(services.backend);
        return util::fail(friendly_ai_error("Session expired - please try again."));
      }
      return util::fail(friendly_ai_error(failed_status(response.status, backend::body_text(response))));
    }
    if (accumulated.empty())
      return util::fail(friendly_ai_error("The AI stream ended without an answer - try again."));
  }
  std::string answer(util::trim_unicode(util::lossy_utf8(done && done_text ? *done_text : accumulated)));
  if (answer.empty()) return util::fail(kEmptyAnswer);
  return answer;
}

}  // namespace trovik::meeting

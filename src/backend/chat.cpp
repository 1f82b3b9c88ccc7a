#include "backend/chat.hpp"

#include <cstdlib>

#include "backend/errors.hpp"
#include "backend/request.hpp"
#include "dispatch/command.hpp"
#include "util/json_read.hpp"
#include "util/text.hpp"

namespace trovik::backend {
namespace {

constexpr const char* kNotSignedIn =
    "Not signed in - open the Nolari Zuvavez window (tray icon) and sign in first.";
constexpr const char* kDecodeFailure = "error decoding response body";

}  // namespace

nlohmann::json chat_request_body(const ChatRequest& request) {
  nlohmann::json body = nlohmann::json::object();
  if (request.conversation_id) body["conversationId"] = *request.conversation_id;
  if (request.image_data_url) body["imageDataUrl"] = *request.image_data_url;
  body["messages"] = nlohmann::json::array();
  for (const auto& m : request.messages) body["messages"].push_back({{"content", m.content}, {"role", m.role}});
  if (request.model) body["model"] = *request.model;
  body["userText"] = request.user_text;
  body["webSearchNeeded"] = request.web_search_needed;
  body["app"] = "zuvavez";
  return body;
}

ChatResponse parse_chat_response(std::string_view body) {
  util::ParsedJson parsed = util::parse_noting_duplicates(body);
  if (!parsed.value.is_object()) util::mismatch(parsed.value, "struct ChatResponse");
  util::RecordReader r(parsed, {}, parsed.value, "struct ChatResponse");
  ChatResponse out;
  out.success = r.required_bool("success");
  out.text = r.optional_string("text");
  out.conversation_id = r.optional_string("conversationId");
  return out;
}

ChatResponse chat(const BackendClient& backend, const ChatRequest& request) {
  auto token = current_session_token(backend);
  if (!token) throw CommandError(kNotSignedIn);
  auto result = send_backend(backend, {"POST", "/api/chat", chat_request_body(request), token, std::nullopt});
  if (auto* error = std::get_if<net::TransportError>(&result)) throw CommandError(describe_network_error(*error));
  const auto& response = std::get<net::HttpResponse>(result);
  if (response.success()) {
    try {
      return parse_chat_response(response.body);
    } catch (const std::exception&) {
      throw CommandError(std::string("Failed to parse chat response: ") + kDecodeFailure);
    }
  }
  if (response.status == 401) {
    clear_session(backend);
    throw CommandError("Session expired - please sign in again.");
  }
  throw CommandError("Chat failed (" + std::to_string(response.status) +
                     "): " + friendly_error_text(response.status, body_text(response)));
}

const dispatch::Fields<ChatReply>& record_fields(const ChatReply*) {
  static const dispatch::Fields<ChatReply> fields{
      "ChatReply",
      {{"text", &ChatReply::text}, {"conversation_id", &ChatReply::conversation_id}},
      "An answer of the assistant, and the history conversation it was logged to."};
  return fields;
}

std::string chat_model_name() {
  const char* v = std::getenv("TROVIK_GEMINI_MODEL");
  if (v && util::is_valid_utf8(v) && util::has_non_space(v)) return v;
  return "gemini-flash-latest";
}

}  // namespace trovik::backend

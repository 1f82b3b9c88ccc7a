#pragma once
// The backend's chat request and the reply record the chat commands share.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend_client.hpp"
#include "dispatch/record.hpp"

namespace trovik::backend {

struct ChatMessage {
  std::string role;
  std::string content;
};

struct ChatRequest {
  std::optional<std::string> conversation_id;
  std::optional<std::string> image_data_url;
  std::vector<ChatMessage> messages;
  std::optional<std::string> model;
  std::string user_text;
  bool web_search_needed = false;
};

struct ChatResponse {
  bool success = false;
  std::optional<std::string> text;
  std::optional<std::string> conversation_id;
};

struct ChatReply {
  std::string text;
  std::optional<std::string> conversation_id;
};
const dispatch::Fields<ChatReply>& record_fields(const ChatReply*);

// Members in ascending name order, absent optionals left out, "app" set.
nlohmann::json chat_request_body(const ChatRequest& request);
// Throws std::runtime_error when the body is no ChatResponse.
ChatResponse parse_chat_response(std::string_view body);
// POST /api/chat. Throws CommandError with the failure sentence.
ChatResponse chat(const BackendClient& backend, const ChatRequest& request);

// TROVIK_GEMINI_MODEL when it holds a non-space character, else the default.
std::string chat_model_name();

}  // namespace trovik::backend

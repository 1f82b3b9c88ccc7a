#pragma once
// send_chat, new_conversation and set_conversation_id.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backend/chat.hpp"
#include "backend/history.hpp"
#include "dispatch/app_state.hpp"

namespace trovik::chat {

struct ChatInput {
  std::string text;
  std::optional<std::string> image_data_url;
  bool web_search = false;
};

// Receives each start-up sentence of the own model.
using StatusSink = std::function<void(const std::string&)>;

backend::ChatReply send_chat(AppState& state, const ChatInput& input, const StatusSink& status);

// The turns of a stored conversation the own model may see.
std::vector<backend::ChatMessage> own_model_history(const std::vector<backend::HistoryMessage>& messages);
// The user's turn with the notes on what this text-only model cannot do.
std::string own_model_user_turn(const ChatInput& input);

void register_chat_commands();

}  // namespace trovik::chat

#pragma once
// The conversation history the backend keeps for the signed-in user.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend_client.hpp"
#include "dispatch/record.hpp"

namespace trovik::backend {

struct HistoryConversation {
  std::string id;
  std::optional<std::string> title;
  std::string created_at;
  std::string updated_at;
  std::optional<std::int64_t> message_count;
  std::optional<std::string> app;
  std::optional<std::string> kind;
};

struct HistoryMessage {
  std::string id;
  std::string role;
  std::string content;
  std::string created_at;
};

struct HistoryChanges {
  std::string now;
  std::vector<HistoryConversation> conversations;
  std::vector<std::string> deleted;
};

// Readers of the backend's reply bodies; throw std::runtime_error.
std::vector<HistoryConversation> parse_conversations_reply(std::string_view body);
std::vector<HistoryMessage> parse_messages_reply(std::string_view body);
nlohmann::json parse_stats_reply(std::string_view body);
HistoryChanges parse_history_changes(std::string_view body);

const dispatch::Fields<HistoryConversation>& record_fields(const HistoryConversation*);
const dispatch::Fields<HistoryMessage>& record_fields(const HistoryMessage*);
const dispatch::Fields<HistoryChanges>& record_fields(const HistoryChanges*);

// Each throws CommandError with the failure sentence.
std::vector<HistoryConversation> fetch_conversations(const BackendClient& backend, std::optional<std::uint32_t> limit);
std::vector<HistoryMessage> fetch_conversation_messages(const BackendClient& backend, const std::string& id,
                                                        std::optional<std::uint32_t> limit);
void delete_backend_conversation(const BackendClient& backend, const std::string& id);
nlohmann::json fetch_history_stats(const BackendClient& backend);
HistoryChanges fetch_history_changes(const BackendClient& backend, const std::optional<std::string>& since);

}  // namespace trovik::backend

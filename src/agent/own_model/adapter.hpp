#pragma once
// The run's history and tool declarations in the chat-completions form of
// the user's own model, cut to its context window. The own model is a
// text-only model: images become a note, pointer and screenshot tools go.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovik::agent {

using ChatMessages = std::vector<nlohmann::ordered_json>;

ChatMessages to_openai_messages(const std::string& system, const std::vector<nlohmann::json>& history);
nlohmann::ordered_json to_openai_tools(const nlohmann::json& declarations, std::size_t description_limit,
                                       std::size_t schema_limit);
std::optional<nlohmann::ordered_json> to_function_tool(const nlohmann::json& declaration,
                                                       const std::vector<std::string_view>& excluded);
std::string shorten_description(std::string_view text, std::size_t limit);
nlohmann::ordered_json normalize_schema(const nlohmann::ordered_json& value, std::size_t limit);

std::size_t estimate_tool_tokens(const nlohmann::ordered_json& tools);
std::size_t estimate_message_tokens(const ChatMessages& messages);
// Trims and removes messages in place until messages and tools fit the
// budget (or nothing more can go); whether they fit.
bool fit_context_window(ChatMessages& messages, std::size_t tool_tokens, std::size_t budget);
void trim_message_content(nlohmann::ordered_json& message, std::size_t head, std::size_t tail);

}  // namespace trovik::agent

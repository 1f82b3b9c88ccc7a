#pragma once
// Plain-text blocks that tell the model where it is before the task.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovik::agent {

struct ConversationLine {
  std::string role, content;
};

std::string environment_block();
std::vector<std::string> recent_conversation_block(const std::vector<ConversationLine>& messages);
// The joined block with its heading, nothing for no messages.
std::optional<std::string> recent_conversation_text(const std::vector<ConversationLine>& messages);

std::optional<std::string> parse_project_folder_prefix(std::string_view task);
std::string_view strip_project_folder_prefix(std::string_view task);

std::optional<std::string> youtube_link_in_task(std::string_view text);
// The [VIDEO] block for the task and the context text, or the empty text.
std::string video_block(const std::string& task, const std::string& context);

struct WindowSample {
  std::string app, title;
};
// From two samples of the focused window taken one after the other, and the
// run's environment block.
std::string screen_context_text(const WindowSample& first, const WindowSample& second, std::int32_t x, std::int32_t y,
                                const std::string& environment);
// Takes the samples (outside programs; call from blocking work).
std::string screen_context_block(std::int32_t x, std::int32_t y, const std::string& environment);

}  // namespace trovik::agent

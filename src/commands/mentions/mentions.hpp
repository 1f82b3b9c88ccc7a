#pragma once
// What a mention in a question attaches: text, an image, or neither.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dispatch/app_state.hpp"
#include "dispatch/record.hpp"

namespace trovik::mentions {

struct MentionAttachment {
  std::string kind;
  std::string label;
  std::optional<std::string> text;
  std::optional<std::string> image_data_url;
};
const dispatch::Fields<MentionAttachment>& record_fields(const MentionAttachment*);

// The arguments of resolve_mention.
struct MentionRequest {
  std::string kind;
  std::optional<std::int32_t> x, y;
  std::optional<std::string> path;
  std::optional<std::int64_t> target_window;  // the window the page names, if any
};
const dispatch::Fields<MentionRequest>& record_fields(const MentionRequest*);

inline constexpr std::uint64_t kMaxImageBytes = 6 * 1024 * 1024;
// How much of a text file is read; beyond it the file counts as cut.
inline constexpr std::uint64_t kMaxTextReadBytes = 8 * 1024 * 1024;

// Throws CommandError with the sentence of the failure.
MentionAttachment resolve_mention(AppState& state, const MentionRequest& request);
MentionAttachment resolve_file(const std::optional<std::string>& path);
MentionAttachment resolve_link(const backend::BackendClient& backend, const std::optional<std::string>& path);
MentionAttachment resolve_clipboard();

void register_mention_commands();

}  // namespace trovik::mentions

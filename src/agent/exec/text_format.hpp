#pragma once
// Markdown from the model turned into readable plain text for applications
// that would show the markers literally.
#include <optional>
#include <string>
#include <string_view>

namespace trovik::agent {

// The converted text, or nothing when the text is to be typed unchanged.
// `app_kind` is what classify_app_kind says of the target.
std::optional<std::string> format_for_app(std::string_view text, std::string_view app_kind,
                                          std::string_view window_title);

// One line's inline markers (links, code, emphasis, strikethrough) removed.
std::string strip_inline_markdown(std::string_view line);

}  // namespace trovik::agent

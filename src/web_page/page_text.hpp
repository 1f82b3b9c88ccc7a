#pragma once
// A web page's title and readable text, fetched with a client of its own.
#include <string>
#include <string_view>
#include <utility>

namespace trovik::web_page {

inline constexpr std::size_t kPageTextCap = 12'000;

// (title, text); throws std::runtime_error with the failure text.
std::pair<std::string, std::string> fetch_page_text(const std::string& url);
// At most 12,000 characters, then "\n…[truncated at 12000 characters]".
std::string cap_page_text(std::string_view text);
std::string decode_html_entities(std::string text);
// (title, text) of an HTML body; the text is trimmed.
std::pair<std::string, std::string> html_page_text(std::string_view body);

}  // namespace trovik::web_page

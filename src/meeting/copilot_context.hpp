#pragma once
// What a copilot answer gathers besides the transcript: the user's memory
// context, web results and a picture of the screen.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "backend/backend_client.hpp"
#include "util/error.hpp"

namespace trovik::meeting {

// The trimmed "context" of /api/memory/context (1.8 s at most); nothing on any failure.
std::optional<std::string> fetch_memory_context(const backend::BackendClient& backend, const std::string& query);
// Up to five "- title (address): snippet" lines from the backend's search
// (3.5 s at most); nothing on any failure or without a usable hit.
std::optional<std::string> copilot_web_results(const backend::BackendClient& backend, const std::string& query);
std::optional<std::string> format_search_hit(const nlohmann::json& hit);

struct ScreenPicture {
  std::string model_base64;   // at most 1920 px, quality 82, without the data-URL prefix
  std::string interface_url;  // at most 360 px, quality 70
};
// The display under the pointer; blocks (run it on the blocking pool).
util::Result<ScreenPicture> capture_screen_jpeg();

}  // namespace trovik::meeting

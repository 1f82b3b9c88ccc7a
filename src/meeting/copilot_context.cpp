#include "meeting/copilot_context.hpp"
#include "util/error.hpp"

#include <chrono>

#include "backend/agent_requests.hpp"
#include "backend/request.hpp"
#include "util/text.hpp"
#include "util/url_encode.hpp"
#include "capture/screen_capture.hpp"
#include "input/pointer.hpp"
#include "dispatch/command.hpp"
#include "meeting/profile.hpp"
#include "util/json_depth.hpp"

namespace trovik::meeting {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kMemoryTimeout = 1'800ms;
constexpr auto kSearchTimeout = 3'500ms;
constexpr std::size_t kMemoryQueryChars = 600;
constexpr std::size_t kHitsRead = 5;
constexpr std::size_t kSnippetChars = 320;
constexpr const char* kJpegPrefix = "data:image/jpeg;base64,";

std::string text_or_empty(const json& v) { return v.is_string() ? v.get<std::string>() : ""; }

}  // namespace

std::optional<std::string> fetch_memory_context(const backend::BackendClient& backend, const std::string& query) {
  auto token = backend::current_session_token(backend);
  if (!token) return std::nullopt;
  std::string q(util::first_chars(util::lossy_utf8(query), kMemoryQueryChars));
  auto result = backend::send_backend(
      backend, {"GET", "/api/memory/context?q=" + util::encode_query_value(q), std::nullopt, *token, kMemoryTimeout});
  const auto* response = std::get_if<net::HttpResponse>(&result);
  if (!response || !response->success()) return std::nullopt;
  json body = util::parse_bounded_json(response->body);
  if (body.is_discarded() || !body.is_object() || !body.contains("context") || !body["context"].is_string())
    return std::nullopt;
  std::string context(util::trim_unicode(body["context"].get<std::string>()));
  if (context.empty()) return std::nullopt;
  return context;
}

std::optional<std::string> format_search_hit(const json& hit) {
  if (!hit.is_object()) return std::nullopt;
  std::string title = hit.contains("title") ? text_or_empty(hit["title"]) : "";
  std::string address = hit.contains("url") ? text_or_empty(hit["url"]) : hit.contains("link") ? text_or_empty(hit["link"]) : "";
  std::string snippet;
  for (const char* key : {"snippet", "content", "description"}) {
    if (!hit.contains(key)) continue;
    snippet = text_or_empty(hit[key]);
    break;
  }
  if (!snippet.empty()) return "- " + title + " (" + address + "): " + take_chars_owned(snippet, kSnippetChars);
  if (!title.empty()) return "- " + title + " (" + address + "): ";
  return std::nullopt;
}

std::optional<std::string> copilot_web_results(const backend::BackendClient& backend, const std::string& query) {
  json answer;
  try {
    answer = backend::search_web_via_backend(backend, query, kSearchTimeout);
  } catch (const CommandError&) {
    return std::nullopt;
  }
  if (!answer.is_object() || !answer.contains("results") || !answer["results"].is_array()) return std::nullopt;
  std::string lines;
  const json& results = answer["results"];
  for (std::size_t i = 0; i < std::min(kHitsRead, results.size()); ++i)
    if (auto line = format_search_hit(results[i])) lines += (lines.empty() ? "" : "\n") + *line;
  if (lines.empty()) return std::nullopt;
  return lines;
}

util::Result<ScreenPicture> capture_screen_jpeg() {
  try {
    auto [x, y] = input::get_cursor_position();
    auto display = capture::screen_for_point(x, y);
    if (!display) return std::unexpected(std::move(display.error()));
    auto image = capture::capture_display(*display);
    if (!image) return std::unexpected(std::move(image.error()));
    ScreenPicture picture;
    picture.interface_url = capture::encode_jpeg_data_url(*image, 360, 70);
    picture.model_base64 = capture::encode_jpeg_data_url(*image, 1920, 82);
    std::string_view prefix = kJpegPrefix;
    if (picture.model_base64.size() > 22 && picture.model_base64.rfind(prefix, 0) == 0)
      picture.model_base64.erase(0, prefix.size());
    return picture;
  } catch (const std::runtime_error& e) {
    return util::fail(e.what());
  }
}

}  // namespace trovik::meeting

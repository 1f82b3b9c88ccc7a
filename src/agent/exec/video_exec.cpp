/*
 * Checks the arguments of a video question, posts a progress line, asks the backend and shapes the
 * text it returns into an outcome with a summary. A missing or blank URL and a backend exception
 * both end as an error outcome.
 */
#include "agent/exec/video_exec.hpp"

#include "agent/progress.hpp"
#include "backend/video_request.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

constexpr std::size_t kInlineVideoChars = 6000;

// A missing key and a value of another type look the same here: the string "12" gives nothing,
// while the integer 12 gives 12.0.
std::optional<double> number_arg(const json& args, const char* key) {
  if (!args.contains(key) || !args[key].is_number()) return std::nullopt;
  return args[key].get<double>();
}

}  // namespace

ToolOutcome exec_watch_video(platform::App* app, std::string_view source, const backend::BackendClient& backend,
                             const json& args) {
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
    return outcome_error("watch_video needs the video's URL.");
  backend::VideoRequest request;
  // Trimmed before the empty test, so a URL made of blanks is turned away without a backend call.
  request.url = std::string(util::trim_unicode(args["url"].get_ref<const std::string&>()));
  if (request.url.empty()) return outcome_error("watch_video needs the video's URL.");
  // Without a string "mode" the request keeps its default, which the progress line and the summary
  // then show.
  if (args.contains("mode") && args["mode"].is_string()) request.mode = args["mode"].get<std::string>();
  if (args.contains("question") && args["question"].is_string()) request.question = args["question"].get<std::string>();
  request.start_sec = number_arg(args, "start_sec");
  request.end_sec = number_arg(args, "end_sec");
  emit_progress(app, source, "thinking", "Watching the video (" + request.mode + ") - this takes a little while\u2026");
  std::string text;
  try {
    text = backend::watch_video_via_backend(backend, request);
  } catch (const std::exception& e) {
    return outcome_error(e.what());
  }
  return {
      "watched " + request.url + " (" + std::to_string(text.size()) + " chars of " + request.mode + ")",
      std::nullopt,
      {{"mode", request.mode}, {"text", spill_long_output("video", text, kInlineVideoChars)}, {"url", request.url}}};
}

}  // namespace trovik::agent

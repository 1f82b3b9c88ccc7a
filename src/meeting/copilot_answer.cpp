#include "meeting/copilot_answer.hpp"
#include "util/error.hpp"

#include "util/log.hpp"
#include "util/text.hpp"
#include "meeting/answer_stream.hpp"
#include "meeting/copilot_context.hpp"
#include "meeting/copilot_prompt.hpp"
#include "meeting/profile.hpp"
#include "meeting/session_save.hpp"
#include "meeting/transcription.hpp"
#include "runtime/runtime.hpp"

namespace trovik::meeting {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxCards = 200;
constexpr std::size_t kMemoryTranscriptChars = 500;
constexpr std::size_t kMemoryChars = 3'200;

std::string last_chars(const std::string& text, std::size_t n) {
  std::size_t count = util::char_count(text);
  if (count <= n) return text;
  std::size_t skip = util::first_chars(text, count - n).size();
  return text.substr(skip);
}

std::string web_block(const std::string& query, const std::string& results) {
  return "\n[WEB RESULTS for \"" + query +
         "\" - searched just now. Use them for facts, numbers and anything recent; if they disagree or don't cover "
         "it, say what you're unsure of instead of guessing. Keep the answer speakable; no links or citations in what "
         "the user says.]\n" +
         results + "\n";
}

}  // namespace

void store_card(json card) {
  auto& s = meeting_state();
  std::lock_guard lock(s.cards_lock);
  s.cards.push_back(std::move(card));
  if (s.cards.size() > kMaxCards)
    s.cards.erase(s.cards.begin(), s.cards.begin() + static_cast<std::ptrdiff_t>(s.cards.size() - kMaxCards));
}

util::Result<CopilotAnswer> answer_copilot_request(const MeetingServices& services,
                                                   const CopilotRequest& request) {
  auto action = copilot_action(request.action, request.question);
  if (!action) return std::unexpected(action.error());
  const ActionSettings& settings = action->settings;
  if (settings.flush && !meeting_is_streaming())
    if (auto flushed = transcribe_pending_audio(services); !flushed)
      util::log_warn("meeting", "pre-assist flush failed: " + util::peer_quote(flushed.error().message));
  std::string mode = current_mode();
  if (mode.empty()) mode = "meeting";
  MeetingProfile profile = load_meeting_profile();
  std::string transcript = util::lossy_utf8(transcript_with_partials(settings.transcript_limit));
  std::string memory_query = last_chars(transcript, kMemoryTranscriptChars) + " " + action->instruction;
  auto web_query = settings.web_search ? web_query_for(request.action, request.question, transcript) : std::nullopt;

  json parts = json::array();
  parts.push_back({{"text", "[TRANSCRIPT]\n" + (transcript.empty() ? std::string("(nothing captured yet)") : transcript) +
                                "\n\n[REQUEST]\n" + action->instruction}});
  std::optional<std::string> screen;
  if (settings.always_screen || request.include_screen) {
    util::Result<ScreenPicture> picture;
    try {
      picture = capture_screen_jpeg();
    } catch (const std::exception& e) {
      return util::fail(std::string("Task failed: ") + e.what());
    }
    if (picture) {
      parts.push_back({{"text",
                        "[SCREEN - what is on the user's screen right now, e.g. shared slides, a document or a coding "
                        "question]"}});
      parts.push_back({{"inlineData", {{"mimeType", "image/jpeg"}, {"data", picture->model_base64}}}});
      screen = picture->interface_url;
    } else if (settings.always_screen) {
      return std::unexpected(picture.error());
    } else {
      util::log_warn("meeting", "screen capture failed: " + picture.error().message);
    }
  }
  json contents = json::array({{{"role", "user"}, {"parts", parts}}});
  std::string system = copilot_system_text(mode, profile);
  if (web_query) emit_meeting_research_progress(services.emit, "Checking the web");

  std::optional<std::string> memory, web;
  auto memory_job = runtime::run_on(runtime::spawn_fan_out, [&]() -> std::optional<std::string> {
    if (profile.skip_context) return std::nullopt;
    return fetch_memory_context(services.backend, memory_query);
  });
  if (web_query) web = copilot_web_results(services.backend, *web_query);
  memory = memory_job.get();
  if (memory) system += "\n" + take_chars_owned(*memory, kMemoryChars) + "\n";
  if (web) system += web_block(*web_query, *web);

  auto answer = stream_copilot_answer(services, system, contents, settings.thinking_budget, request.request_id);
  if (!answer) return std::unexpected(answer.error());
  if (settings.coach_entry) append_transcript_entry(services.emit, "coach", *answer);
  if (settings.store_card) {
    std::int64_t at = now_ms();
    std::string question = request.question ? std::string(util::trim_unicode(util::lossy_utf8(*request.question))) : "";
    store_card({{"id", request.request_id.value_or("c" + std::to_string(at))},
                {"action", request.action},
                {"question", question.empty() ? json(nullptr) : json(question)},
                {"text", *answer},
                {"at_ms", at}});
    save_current_session(true);
  }
  return CopilotAnswer{*answer, screen};
}

}  // namespace trovik::meeting

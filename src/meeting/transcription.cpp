/*
 * Turns buffered meeting audio into transcript entries, with several steps allowed to overlap. A
 * step takes both buffers and a numbered ticket together, transcribes the two sides in parallel,
 * and then either filters the texts or hands both clips to the model. It then waits for its number
 * before appending, so a fast reply cannot overtake a slower one with earlier audio. Tickets and
 * counters live in one shared Turns object under its mutex; the rate-limit pause and the backend's
 * availability are separate atomics. A ticket that is taken has to be finished, or the steps
 * behind it in the same epoch keep waiting.
 */
#include "meeting/transcription.hpp"
#include "util/error.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "backend/errors.hpp"
#include "backend/request.hpp"
#include "util/base64.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"
#include "capture/encode.hpp"
#include "context/build_settings.hpp"
#include "meeting/glossary.hpp"
#include "meeting/model_call.hpp"
#include "meeting/text_filters.hpp"
#include "meeting/voiced_clip.hpp"
#include "net/multipart.hpp"
#include "runtime/runtime.hpp"
#include "util/json_depth.hpp"

namespace trovik::meeting {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::int64_t kPauseMs = 60'000;
// Upper bound on one sleep in wait_for_turn; a notification ends the sleep sooner.
constexpr auto kTurnPoll = 500ms;
constexpr std::size_t kBodyExcerpt = 200;

// parse_fallback_reply looks for exactly these two labels, so both have to change together. The
// echo rule matters because the model's lines do not pass through the overlap check in
// filtered_lines.
constexpr const char* kFallbackSystem =
    "You are a precise speech-to-text engine for a live meeting. Transcribe the audio clips verbatim in the language "
    "spoken (do not translate, summarize, answer, or comment). Output exactly two lines and nothing else:\n"
    "THEM: <transcript of the THEM clip>\nME: <transcript of the ME clip>\n"
    "Leave a line's text empty when that clip is missing or has no intelligible speech - never guess or invent "
    "words. If the ME clip only contains the same speech as the THEM clip (speaker echo picked up by the "
    "microphone), leave ME empty.";

// Tickets keep the steps' entries in the order they took their audio.
struct Turns {
  // Guards all the fields below.
  std::mutex lock;
  std::condition_variable turn;
  std::uint64_t epoch = 0;
  std::uint64_t next_ticket = 0;
  // Number of the ticket that may append now; it moves up by one as each step finishes.
  std::uint64_t serving = 0;
  // Steps between start_running and finish_turn. The changes from 0 to 1 and from 1 to 0 are what
  // emit the "meeting-transcribing" event.
  std::int64_t running = 0;
};

// The object is never deleted, so a step still running while the program exits does not meet a
// destroyed mutex.
Turns& turns() {
  static Turns* t = new Turns();
  return *t;
}

struct Ticket {
  std::uint64_t epoch = 0;
  std::uint64_t number = 0;
  // Session serial at the time the audio was taken. It lets a step from an earlier epoch still
  // append as long as the session is the same.
  std::uint64_t session = 0;
};

// Joins emptying the buffers and drawing a number into one action. Without it a step could take
// the earlier audio but draw the later number.
std::mutex audio_take_lock;
std::atomic<std::int64_t> whisper_pause_until_ms{0};
// Set by a 404 or 503 from the backend and cleared by begin_transcription_epoch; while it is set,
// clips for the backend are answered with Unavailable without a request.
std::atomic<bool> backend_transcribe_unavailable{false};

void pause_transcription() { whisper_pause_until_ms = now_ms() + kPauseMs; }

// Built once, on first use, and shared by the parallel calls. A failure is remembered as well:
// later calls get null again and do not retry.
const net::HttpClient* meeting_http_client() {
  static const std::unique_ptr<net::HttpClient> client = []() -> std::unique_ptr<net::HttpClient> {
    try {
      return std::make_unique<net::HttpClient>(net::ClientOptions{6'000ms, 20'000ms});
    } catch (const std::runtime_error&) {
      return nullptr;
    }
  }();
  return client.get();
}

std::string whisper_model() {
  const char* v = std::getenv("TROVIK_WHISPER_MODEL");
  // A blank value counts as unset; any other is returned as it stands, surrounding spaces
  // included.
  if (v && util::has_non_space(util::lossy_utf8(v))) return v;
  return "whisper-large-v3";
}

ClipOutcome hosted_transcription(const std::string& clip, const std::string& prompt, const std::string& key) {
  const net::HttpClient* client = meeting_http_client();
  if (!client) return Failed{"Failed to create HTTP client"};
  std::vector<net::FormPart> parts = {
      {"file", clip, "chunk.wav", "audio/wav"},
      {"model", whisper_model(), std::nullopt, std::nullopt},
      {"response_format", "json", std::nullopt, std::nullopt},
      {"temperature", "0", std::nullopt, std::nullopt},
  };
  if (!prompt.empty()) parts.push_back({"prompt", prompt, std::nullopt, std::nullopt});
  // The random part makes it very unlikely that the boundary also occurs inside the WAV bytes.
  auto form = net::multipart_form(parts, "trovik" + util::random_uuid_v4_hex());
  net::HttpRequest request;
  request.method = "POST";
  request.url = std::string(build::whisper_url) + "/openai/v1/audio/transcriptions";
  backend::set_bearer_token(request, key);
  request.headers.emplace_back("Content-Type", form.content_type);
  request.body = std::move(form.body);
  auto result = client->send(request);
  if (auto* error = std::get_if<net::TransportError>(&result)) return Failed{"Whisper request failed: " + error->message};
  const auto& response = std::get<net::HttpResponse>(result);
  if (!response.success()) {
    if (response.status == 429) pause_transcription();
    std::string body = backend::body_text(response);
    return Failed{"Whisper failed (" + std::to_string(response.status) + "): " +
                  std::string(util::first_chars(body, kBodyExcerpt))};
  }
  json reply = util::parse_bounded_json(response.body);
  if (reply.is_discarded()) return Failed{"Bad Whisper response: the reply is not JSON"};
  // A reply without text becomes an empty Transcribed, not a Failed. The side is then dropped by
  // surviving(), and silence does not set off the model fallback.
  return Transcribed{std::string(util::trim_unicode(json_text_field(reply).value_or("")))};
}

ClipOutcome backend_transcription(const std::string& clip, const std::string& prompt,
                                  const backend::BackendClient& backend) {
  if (backend_transcribe_unavailable) return Unavailable{};
  auto token = backend::current_session_token(backend);
  if (!token) return Failed{"Not signed in"};
  json body = {{"audio", util::base64_encode(clip)}, {"mimeType", "audio/wav"}, {"prompt", prompt}};
  auto result = backend::send_backend(backend, {"POST", "/api/meeting/transcribe", body, *token, {}});
  if (auto* error = std::get_if<net::TransportError>(&result)) return Failed{backend::describe_network_error(*error)};
  const auto& response = std::get<net::HttpResponse>(result);
  // Both statuses are taken to mean that the endpoint is not on offer, so the other side and later
  // steps skip it until the next epoch.
  if (response.status == 404 || response.status == 503) {
    backend_transcribe_unavailable = true;
    return Unavailable{};
  }
  // The status number has to stay in this message: transcribe_with_whisper searches the text for
  // "429".
  if (!response.success())
    return Failed{"Transcription failed (" + std::to_string(response.status) +
                  "): " + backend::friendly_error_text(response.status, backend::body_text(response))};
  json reply = util::parse_bounded_json(response.body);
  if (reply.is_discarded()) return Failed{"Failed to parse transcription: the reply is not JSON"};
  return Transcribed{std::string(util::trim_unicode(json_text_field(reply).value_or("")))};
}

json inline_wav(const std::string& clip) {
  return {{"inlineData", {{"mimeType", "audio/wav"}, {"data", util::base64_encode(clip)}}}};
}

// Each clip follows directly after a text part naming its speaker, which is how the model can tell
// them apart. A side without a clip adds neither part.
util::Result<std::vector<Line>> model_fallback(const std::optional<std::string>& them,
                                               const std::optional<std::string>& me,
                                               const backend::BackendClient& backend) {
  json parts = json::array({{{"text", "Transcribe these clips."}}});
  if (them) {
    parts.push_back({{"text", "THEM clip (the other participants, captured from the computer's speakers):"}});
    parts.push_back(inline_wav(*them));
  }
  if (me) {
    parts.push_back({{"text", "ME clip (the user's own microphone):"}});
    parts.push_back(inline_wav(*me));
  }
  json contents = json::array({{{"role", "user"}, {"parts", parts}}});
  auto reply = request_model_step(backend, kFallbackSystem, contents, json::array(), std::nullopt);
  if (!reply) return std::unexpected(reply.error());
  return parse_fallback_reply(model_reply_text(*reply));
}

std::optional<std::string> surviving(const ClipOutcome& outcome) {
  const auto* t = std::get_if<Transcribed>(&outcome);
  if (!t) return std::nullopt;
  // Repeats are collapsed before the phrase check, so "Thank you. Thank you." first becomes "Thank
  // you." and is then recognised as made up.
  auto text = drop_repeated_text(t->text);
  if (!text || is_hallucinated_text(*text)) return std::nullopt;
  return text;
}

// Compares the whole text after cutting marks off both ends: "(inaudible)" is a placeholder, "none
// of them" is not. The slash in "n/a" stays because it is not at an end.
bool is_placeholder(const std::string& text) {
  std::string low = util::lower_text(text);
  std::size_t begin = std::string::npos, end = 0;
  util::for_each_char(low, [&](char32_t c, std::string_view bytes) {
    if (!util::is_alphanumeric(c) && c != ' ') return;
    auto at = static_cast<std::size_t>(bytes.data() - low.data());
    if (begin == std::string::npos) begin = at;
    end = at + bytes.size();
  });
  std::string core = begin == std::string::npos ? "" : low.substr(begin, end - begin);
  for (const char* p : {"n/a", "none", "empty", "silence", "no speech", "inaudible"})
    if (core == p) return true;
  return false;
}

// Called with audio_take_lock held; the lock order is audio_take_lock first, then Turns::lock.
Ticket take_ticket() {
  auto& t = turns();
  std::lock_guard lock(t.lock);
  return {t.epoch, t.next_ticket++, meeting_state().session_serial.load()};
}

void start_running(const Ticket& ticket, const Emit& emit) {
  auto& t = turns();
  bool first;
  {
    std::lock_guard lock(t.lock);
    // The new epoch has already set running to 0, and finish_turn will not count this step down,
    // so counting it here would leave the total too high.
    if (t.epoch != ticket.epoch) return;
    first = t.running++ == 0;
  }
  // Emitted after the lock is released, so a handler that calls transcriptions_running does not
  // deadlock.
  if (first) emit("meeting-transcribing", true);
}

// Waits for the step's turn; false when a new meeting began meanwhile.
bool wait_for_turn(const Ticket& ticket) {
  auto& t = turns();
  // The condition is tested again after each wake, so timeouts and stray wakes do no harm. If
  // ticket 5 is ready while serving is 4, it sleeps until step 4 has finished.
  std::unique_lock lock(t.lock);
  while (t.epoch == ticket.epoch && t.serving != ticket.number) t.turn.wait_for(lock, kTurnPoll);
  return t.epoch == ticket.epoch;
}

// Needed once for each ticket of the current epoch, even when the step has nothing to append. Call
// it after appending, since raising serving lets the next step write.
void finish_turn(const Ticket& ticket, const Emit& emit) {
  auto& t = turns();
  bool last;
  {
    std::lock_guard lock(t.lock);
    if (t.epoch != ticket.epoch) return;
    ++t.serving;
    last = --t.running == 0;
  }
  // Waiting steps look for different numbers, so waking just one could pick the wrong one.
  t.turn.notify_all();
  if (last) emit("meeting-transcribing", false);
}

}  // namespace

void begin_transcription_epoch() {
  backend_transcribe_unavailable = false;
  auto& t = turns();
  {
    std::lock_guard lock(t.lock);
    ++t.epoch;
    t.next_ticket = t.serving = 0;
    t.running = 0;
  }
  // Lets steps of the old epoch leave their wait at once instead of at the next poll.
  t.turn.notify_all();
}

std::int64_t transcriptions_running() {
  auto& t = turns();
  std::lock_guard lock(t.lock);
  return t.running;
}

// This just reports the pause; transcribe_pending_audio does not ask, so a caller that wants to
// honour it checks here before starting a step.
bool transcription_rate_limited() { return now_ms() < whisper_pause_until_ms.load(); }

std::optional<std::string> whisper_api_key() {
  for (const char* name : {"TROVIK_GROQ_API_KEY", "GROQ_API_KEY"}) {
    const char* v = std::getenv(name);
    // A value that is not valid UTF-8 is passed over like an unset one, and the next name is
    // tried.
    if (!v || !util::is_valid_utf8(v)) continue;
    std::string key(util::trim_unicode(v));
    if (key.empty()) return std::nullopt;
    return key;
  }
  return std::nullopt;
}

ClipOutcome transcribe_with_whisper(const std::optional<std::string>& clip, const std::string& prompt,
                                    const backend::BackendClient& backend) {
  if (!clip) return NoClip{};
  // With a key the hosted service is the one route tried here; its failure does not lead to the
  // backend but to the model fallback in the calling step.
  if (auto key = whisper_api_key()) return hosted_transcription(*clip, prompt, *key);
  ClipOutcome outcome = backend_transcription(*clip, prompt, backend);
  // Failed carries nothing but text, so a rate limit is recognised by its wording. The hosted
  // route needs no such search, as it checks the status itself.
  if (const auto* failed = std::get_if<Failed>(&outcome)) {
    if (failed->message.find("429") != std::string::npos ||
        util::lower_text(failed->message).find("rate limit") != std::string::npos)
      pause_transcription();
  }
  return outcome;
}

// The echo test removes the microphone side because that is where speaker sound is picked up
// again. "can you hear the music" against "hear the music now" shares 3 words of the smaller 4, or
// 0.75, and drops the "me" line.
std::vector<Line> filtered_lines(const ClipOutcome& them, const ClipOutcome& me) {
  auto them_text = surviving(them);
  auto me_text = surviving(me);
  if (them_text && me_text && word_overlap(*them_text, *me_text) >= 0.6f) me_text.reset();  // the speakers' echo
  std::vector<Line> lines;
  if (them_text) lines.emplace_back("them", *them_text);
  if (me_text) lines.emplace_back("me", *me_text);
  return lines;
}

std::vector<Line> parse_fallback_reply(const std::string& reply) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start <= reply.size()) {
    std::size_t nl = reply.find('\n', start);
    std::string line(util::trim_unicode(util::lossy_utf8(reply.substr(start, nl - start))));
    // Going one past the end stops the loop after the last line. A reply ending in a newline gives
    // one more pass with start equal to the size, which yields an empty line and is skipped.
    start = nl == std::string::npos ? reply.size() + 1 : nl + 1;
    if (line.empty()) continue;
    if (line.rfind("THEM:", 0) == 0) {
      lines.emplace_back("them", std::string(util::trim_unicode(line.substr(5))));
    } else if (line.rfind("ME:", 0) == 0) {
      lines.emplace_back("me", std::string(util::trim_unicode(line.substr(3))));
    } else if (!lines.empty()) {
      // An unlabelled line continues the speaker before it; text ahead of the first label is
      // dropped.
      lines.back().second += " " + line;
    }
  }
  // Runs after the joining, so a label with its text on the following line is not lost.
  std::erase_if(lines, [](const Line& l) { return l.second.empty() || is_placeholder(l.second); });
  return lines;
}

util::Result<bool> transcribe_pending_audio(const MeetingServices& services) {
  if (meeting_is_streaming()) return false;
  std::optional<std::string> them, me;
  Ticket ticket;
  {
    std::lock_guard take(audio_take_lock);
    auto buffers = meeting_audio_buffers();
    if (!buffers) return false;
    them = encode_voiced_wav(buffers->first);
    me = encode_voiced_wav(buffers->second);
    // Leaving before take_ticket matters: a number drawn here and never finished would block the
    // steps after it. The buffers are empty by now, so audio without enough voice is gone.
    if (!them && !me) return false;
    ticket = take_ticket();
  }
  start_running(ticket, services.emit);
  std::string prompt = glossary_prompt(build_glossary(load_meeting_profile()));
  // The job reads this function's locals by reference, so they have to stay alive until get() has
  // returned.
  auto them_job =
      runtime::run_on(runtime::spawn_fan_out, [&] { return transcribe_with_whisper(them, prompt, services.backend); });
  ClipOutcome me_outcome = transcribe_with_whisper(me, prompt, services.backend);
  ClipOutcome them_outcome = them_job.get();

  util::Result<std::vector<Line>> lines;
  auto needs_model = [](const ClipOutcome& o) {
    return std::holds_alternative<Failed>(o) || std::holds_alternative<Unavailable>(o);
  };
  // One side in need is enough to send both clips, and the model's lines then replace the text the
  // other side may already have. NoClip does not count as a need.
  if (needs_model(them_outcome) || needs_model(me_outcome)) {
    for (const auto* o : {&them_outcome, &me_outcome})
      if (const auto* failed = std::get_if<Failed>(o))
        util::log_warn("meeting", "whisper failed, falling back to Gemini: " + util::peer_quote(failed->message));
    lines = model_fallback(them, me, services.backend);
  } else {
    lines = filtered_lines(them_outcome, me_outcome);
  }

  // A failed step waits too. If ticket 5 finished early while 3 was being served, serving would
  // move to 4 with step 3 still at work.
  bool in_turn = wait_for_turn(ticket);
  if (lines) {
    // Out of turn means the epoch has changed; with the same session serial the lines still belong
    // to this meeting and are appended without an order.
    if (in_turn || meeting_state().session_serial.load() == ticket.session) {
      for (const auto& [speaker, text] : *lines) append_transcript_entry(services.emit, speaker, text);
    } else if (!lines->empty()) {
      util::log_info("meeting", "dropped a late transcription of an earlier meeting");
    }
  }
  finish_turn(ticket, services.emit);
  if (!lines) return std::unexpected(lines.error());
  return true;
}

}  // namespace trovik::meeting

/*
 * Keeps a meeting transcribed while it runs. run_live_transcription fetches a token, opens a
 * WebSocket to the address from listen_url and hands it to run_connection, which starts an audio
 * sender and reads messages until the connection ends, an error message arrives or the stop drain
 * is over. LiveResults turns the messages into interim and committed texts for the hooks, holding
 * each channel's finals until a commit. The shared stop flag ends the work, while the streaming
 * flag is raised for a connection and lowered after it. A connection that ends without a stop is
 * retried with a fresh token up to the failure limit.
 */
#include "meeting_stream/live_transcription.hpp"
#include "util/error.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "backend/errors.hpp"
#include "backend/request.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/url_encode.hpp"
#include "meeting_stream/live_audio_sender.hpp"
#include "net/websocket_client.hpp"
#include "util/json_depth.hpp"

namespace trovik::meeting_stream {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kRetryGap{800};
constexpr std::chrono::milliseconds kStopDrain{1'500};
constexpr std::chrono::milliseconds kReceiveSlice{100};
constexpr int kMaxFailures = 3;

struct SttToken {
  std::string token;
  std::string model;
};

// The token, nothing when live transcription is not offered, or a failure.
util::Result<std::optional<SttToken>> request_token(const backend::BackendClient& backend) {
  auto session = backend::current_session_token(backend);
  if (!session) return util::fail("Not signed in");
  auto result = backend::send_backend(backend, {"POST", "/api/meeting/stt-token", json::object(), *session, {}});
  if (auto* error = std::get_if<net::TransportError>(&result))
    return util::fail(backend::describe_network_error(*error), backend::network_error_kind(*error));
  const auto& response = std::get<net::HttpResponse>(result);
  // An empty optional, unlike a failure, lets the caller end without logging an error.
  if (response.status == 404 || response.status == 503) return std::optional<SttToken>{};
  if (!response.success())
    return util::fail("Live transcription token failed (" + std::to_string(response.status) +
                           "): " + backend::friendly_error_text(response.status, backend::body_text(response)));
  json body = util::parse_bounded_json(response.body);
  if (body.is_discarded()) return util::fail("Failed to parse token: the reply is not JSON");
  // The contains test has to come first, because operator[] on a non-const object would insert a
  // null for a missing key.
  if (!body.is_object() || !body.contains("token") || !body["token"].is_string() ||
      body["token"].get<std::string>().empty())
    return std::optional<SttToken>{};
  std::string model = body.contains("model") && body["model"].is_string() ? body["model"].get<std::string>() : "nova-3";
  return std::optional<SttToken>(SttToken{body["token"].get<std::string>(), model});
}

// Tab and 0x20 to 0x7e pass; a line break in the token would otherwise end the Authorization
// header early. An empty value passes too, so request_token rules that out beforehand.
bool valid_header_value(const std::string& value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

// Reads the first element of arrays such as [1, 2] and folds it to 0 or 1, so the result can index
// pending_ whatever the peer sends. A missing or malformed array counts as channel 0.
int channel_of(const json& v) {
  if (!v.is_array() || v.empty()) return 0;
  const json& first = v.front();
  return first.is_number_integer() && first.get<std::int64_t>() > 0 ? 1 : 0;
}

// The trimmed transcript of a "Results" message and its two flags.
struct Result {
  int channel = 0;
  std::string transcript;
  bool is_final = false;
  bool speech_final = false;
};

Result read_result(const json& message) {
  Result r;
  r.channel = channel_of(message.value("channel_index", json()));
  const json* t = nullptr;
  static const json::json_pointer kTranscript("/channel/alternatives/0/transcript");
  if (message.contains(kTranscript)) t = &message.at(kTranscript);
  if (t && t->is_string()) r.transcript = std::string(util::trim_unicode(t->get<std::string>()));
  auto flag = [&](const char* key) { return message.contains(key) && message[key].is_boolean() && message[key].get<bool>(); };
  r.is_final = flag("is_final");
  r.speech_final = flag("speech_final");
  return r;
}

// A returned message is an object whose "type" is a string, which is what lets the callers read
// that key without testing it again.
std::optional<json> parse_message(const std::string& text) {
  json j = util::parse_bounded_json(text);
  if (j.is_discarded() || !j.is_object() || !j.contains("type") || !j["type"].is_string()) return std::nullopt;
  return j;
}

void add_final(std::string& pending, const std::string& transcript) {
  if (transcript.empty()) return;
  if (!pending.empty()) pending += ' ';
  pending += transcript;
}

// AtStop ends the retry loop; Unexpected counts as a failure there.
enum class ConnectionEnd { AtStop, Unexpected };

// One connection from its upgrade to its end.
ConnectionEnd run_connection(const std::shared_ptr<net::WebSocketClient>& ws, const LiveInputs& in,
                             const LiveHooks& hooks) {
  bool multichannel = in.mic && in.system;
  in.streaming->store(true);
  // What was captured before the connection went to the chunk path or is dropped.
  for (const auto& buffer : {in.mic, in.system})
    if (buffer) audio::take_samples(*buffer);
  auto sender = LiveAudioSender::start(ws, in.mic, in.system, in.stop, multichannel);
  LiveResults results(multichannel, in.mic ? "me" : "them", hooks);
  bool unexpected = true;
  std::optional<Clock::time_point> drain_until;
  for (;;) {
    // Near the end of the drain the wait shrinks to what is left: with 40 ms to go it is 40 ms,
    // not the full slice.
    auto wait = drain_until ? std::min(kReceiveSlice, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          *drain_until - Clock::now()))
                            : kReceiveSlice;
    if (drain_until && Clock::now() >= *drain_until) break;
    // Less than a millisecond left is cut to zero by the cast, hence the lower bound.
    auto received = ws->receive(std::max(wait, std::chrono::milliseconds(1)));
    if (auto* ended = std::get_if<net::WsEnded>(&received)) {
      if (!ended->closed_by_peer) util::log_warn("meeting", "stt stream closed: " + ended->reason);
      break;
    }
    if (auto* message = std::get_if<net::WsMessage>(&received); message && message->kind == net::WsKind::Text) {
      if (drain_until) {
        results.on_drain_message(message->data);
      } else if (!results.on_message(message->data)) {
        break;
      }
    }
    // A raised stop flag is not enough: reading goes on normally until the sender has finished,
    // and only then does the drain clock start for the last finals.
    if (!drain_until && in.stop->load() && sender->finished()) {
      unexpected = false;
      drain_until = Clock::now() + kStopDrain;
    }
  }
  // Covers a connection that ended after the stop but before the drain began, which must not be
  // retried.
  if (in.stop->load()) unexpected = false;
  // Finals still waiting for a speech end would be lost with `results`, so both channels are
  // committed before the connection closes.
  results.commit(0);
  results.commit(1);
  sender->cancel();
  ws->close();
  return unexpected ? ConnectionEnd::Unexpected : ConnectionEnd::AtStop;
}

}  // namespace

std::string listen_url(const std::string& service_url, const std::string& model, int channels,
                       const std::vector<std::string>& key_terms) {
  std::string url = service_url + "/v1/listen?model=" + model + "&encoding=linear16&sample_rate=16000&channels=" +
                    std::to_string(channels) + (channels == 2 ? "&multichannel=true" : "") +
                    "&interim_results=true&smart_format=true&punctuate=true&endpointing=500&utterance_end_ms=1200"
                    "&vad_events=true";
  for (const auto& term : key_terms) url += "&keyterm=" + util::url_encode_component(term);
  return url;
}

std::string LiveResults::speaker(int channel) const {
  if (!multichannel_) return single_speaker_;
  return channel == 1 ? "them" : "me";
}

// A final joins the channel's pending text, and speech_final commits it. For example, a final
// "hello there" is kept and shown, an interim "how" shows "hello there how", and a final "how are
// you" with speech_final appends "hello there how are you".
bool LiveResults::on_message(const std::string& text) {
  auto message = parse_message(text);
  if (!message) return true;
  std::string type = (*message)["type"].get<std::string>();
  if (type == "Results") {
    Result r = read_result(*message);
    std::string& pending = pending_[r.channel];
    if (r.is_final) {
      add_final(pending, r.transcript);
      if (r.speech_final) commit(r.channel);
      else hooks_.partial(speaker(r.channel), pending);
    } else if (!r.transcript.empty()) {
      hooks_.partial(speaker(r.channel), pending.empty() ? r.transcript : pending + " " + r.transcript);
    }
  } else if (type == "UtteranceEnd") {
    // After a speech_final commit the pending text is already empty, so this appends nothing twice
    // and just clears the interim text.
    commit(channel_of(message->value("channel", json())));
  } else if (type == "Error") {
    util::log_error("meeting", "stt stream error: " + util::peer_quote(text));
    return false;
  }
  return true;
}

void LiveResults::on_drain_message(const std::string& text) {
  // A cheap text search spares parsing for other messages. Finals gathered here are committed by
  // run_connection after its loop.
  if (text.find("\"Results\"") == std::string::npos) return;
  auto message = parse_message(text);
  if (!message || (*message)["type"] != "Results") return;
  Result r = read_result(*message);
  if (r.is_final) add_final(pending_[r.channel], r.transcript);
}

void LiveResults::commit(int channel) {
  std::string text = std::move(pending_[channel]);
  // A moved-from string has an unspecified value, so it is emptied explicitly before the next
  // final is added.
  pending_[channel].clear();
  std::string trimmed(util::trim_unicode(text));
  if (!trimmed.empty()) hooks_.append(speaker(channel), trimmed);
  hooks_.partial(speaker(channel), "");
}

void run_live_transcription(const LiveInputs& in, const LiveHooks& hooks) {
  const int channels = in.mic && in.system ? 2 : 1;
  // Not reset by a connection that worked, so a drop after a long good stretch counts like a
  // failed connect.
  int failures = 0;
  while (!in.stop->load()) {
    auto token = request_token(in.backend);
    if (!token) {
      util::log_error("meeting", "live transcription token failed: " + util::peer_quote(token.error().message));
      break;
    }
    if (!*token) break;
    const auto& [credential, model] = **token;
    std::vector<std::string> terms;
    // A prefix test: "nova-3-x" gets the glossary terms, "nova-2" gets none.
    if (model.rfind("nova-3", 0) == 0) terms = hooks.glossary();
    bool failed = true;
    if (valid_header_value(credential)) {
      net::WebSocketOptions options;
      options.headers.emplace_back("Authorization", "Bearer " + credential);
      options.extra_ca_file = in.extra_ca_file;
      auto ws = net::WebSocketClient::connect(listen_url(in.service_url, model, channels, terms), options);
      if (ws) failed = run_connection(*ws, in, hooks) == ConnectionEnd::Unexpected;
    }
    if (!failed) break;
    ++failures;
    // Lowered before the pause, so the flag does not claim a connection during the gap.
    in.streaming->store(false);
    // Failures one and two pause and go round again with a new token; the third reports the drop,
    // unless the meeting has been stopped meanwhile.
    if (failures < kMaxFailures && !in.stop->load()) {
      std::this_thread::sleep_for(kRetryGap);
      continue;
    }
    if (!in.stop->load()) hooks.dropped();
    break;
  }
  // run_connection leaves the flag raised, so an end at stop relies on this line to lower it.
  in.streaming->store(false);
  hooks.partial("me", "");
  hooks.partial("them", "");
}

}  // namespace trovik::meeting_stream

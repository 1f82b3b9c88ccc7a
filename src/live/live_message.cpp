/*
 * Builds the JSON messages a live session sends and turns received JSON into a flat list of
 * events. Reading goes through small path helpers that yield nothing for a missing key or a wrong
 * type, so an odd message gives fewer events and no exception from those lookups. One message may
 * yield several events, and their order in the list is the order in which the caller handles them.
 * The functions keep no state between calls.
 */
#include "live/live_message.hpp"

#include "util/base64.hpp"
#include "util/text.hpp"
#include "util/json_depth.hpp"

namespace trovik::live {

using nlohmann::json;

namespace {

// A response is clipped when it exceeds the first number of characters; the second leaves 200 for
// the clipping note and the JSON around the text.
constexpr std::size_t kResultLimit = 8000, kResultKept = 7800;
constexpr std::string_view kJpegPrefix = "data:image/jpeg;base64,";

// Walks one key per step and gives null as soon as a step is not an object or lacks the key; an
// empty path gives the value itself. The pointer refers into the value passed in, so it must not
// outlive it.
const json* at_path(const json& value, std::initializer_list<const char*> path) {
  const json* at = &value;
  for (const char* key : path) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

const std::string* string_at(const json& value, std::initializer_list<const char*> path) {
  const json* at = at_path(value, path);
  return at && at->is_string() ? &at->get_ref<const std::string&>() : nullptr;
}

bool true_at(const json& value, std::initializer_list<const char*> path) {
  const json* at = at_path(value, path);
  return at && at->is_boolean() && at->get<bool>();
}

// A missing or empty type counts as audio; only a type that names something else rules the data
// out.
bool is_audio_mime(const json& part) {
  const std::string* mime = string_at(part, {"inlineData", "mimeType"});
  return !mime || mime->empty() || mime->rfind("audio/", 0) == 0;
}

void read_model_parts(const json& content, std::vector<LiveEvent>& out) {
  const json* parts = at_path(content, {"modelTurn", "parts"});
  if (!parts || !parts->is_array()) return;
  for (const auto& part : *parts) {
    // Data that does not decode as base64 is dropped without an event, and the rest of the parts
    // are still read.
    if (const std::string* data = string_at(part, {"inlineData", "data"}); data && is_audio_mime(part))
      if (auto bytes = util::base64_decode(*data)) out.push_back(event::Audio{std::move(*bytes)});
    // Parts marked as thought are left out, so they do not mix with what the model says.
    if (const std::string* text = string_at(part, {"text"}); text && !true_at(part, {"thought"}))
      out.push_back(event::ModelText{*text});
  }
}

}  // namespace

json live_setup_message(std::string_view model, const std::string& system, const json& declarations, bool voice,
                        const std::optional<std::string>& resume_handle) {
  // The prefix is added only if absent: "abc" becomes "models/abc", and "models/abc" stays as it
  // is.
  std::string full_model = model.rfind("models/", 0) == 0 ? std::string(model) : "models/" + std::string(model);
  // Replies come as audio, so the output transcription is what supplies their text.
  // sessionResumption is present even without a handle, as an empty object, which asks the service
  // to issue handles.
  json setup = {
      {"model", full_model},
      {"generationConfig", {{"responseModalities", {"AUDIO"}}}},
      {"systemInstruction", {{"parts", json::array({{{"text", system}}})}}},
      {"tools", json::array({{{"functionDeclarations", declarations}}})},
      {"outputAudioTranscription", json::object()},
      {"contextWindowCompression", {{"slidingWindow", json::object()}}},
      {"sessionResumption", resume_handle ? json{{"handle", *resume_handle}} : json::object()},
  };
  if (voice) setup["inputAudioTranscription"] = json::object();
  return {{"setup", std::move(setup)}};
}

std::optional<json> live_frame_message(std::string_view data_url) {
  // The prefix is cut off because the message carries the bare base64 data and names the type in
  // its own field.
  if (data_url.rfind(kJpegPrefix, 0) != 0) return std::nullopt;
  return json{{"realtimeInput",
               {{"video", {{"data", std::string(data_url.substr(kJpegPrefix.size()))}, {"mimeType", "image/jpeg"}}}}}};
}

json live_audio_message(std::string_view pcm16_bytes) {
  return {{"realtimeInput",
           {{"audio", {{"data", util::base64_encode(pcm16_bytes)}, {"mimeType", "audio/pcm;rate=16000"}}}}}};
}

json live_text_turn(const std::string& text) {
  return {{"clientContent",
           {{"turns", json::array({{{"role", "user"}, {"parts", json::array({{{"text", text}}})}}})},
            {"turnComplete", true}}}};
}

json live_tool_response(const LiveFunctionCall& call, const json& result) {
  // The response must be an object, so a bare value such as 5 is wrapped as {"result": 5}.
  json response = result.is_object() ? result : json{{"result", result}};
  std::string compact = response.dump(-1, ' ', false, json::error_handler_t::replace);
  // The size is measured on the whole serialized response, in characters and not bytes. If
  // "result" is a string, that text is clipped; otherwise the serialized JSON is clipped as plain
  // text. byte_offset turns the character count into a byte position, so the cut does not split a
  // UTF-8 character.
  if (util::char_count(compact) > kResultLimit) {
    auto it = response.find("result");
    std::string whole = it != response.end() && it->is_string() ? it->get<std::string>() : compact;
    json clipped = {{"result", whole.substr(0, util::byte_offset(whole, kResultKept)) + "\n[... clipped for the live session]"}};
    // The error is carried over whole, because the clipped object starts with nothing but the
    // result.
    if (auto error = response.find("error"); error != response.end()) clipped["error"] = *error;
    response = std::move(clipped);
  }
  return {{"id", call.id}, {"name", call.name}, {"response", std::move(response)}};
}

json live_tool_responses(std::vector<json> items) {
  return {{"toolResponse", {{"functionResponses", std::move(items)}}}};
}

std::vector<LiveFunctionCall> parse_live_function_calls(const json& calls) {
  std::vector<LiveFunctionCall> out;
  if (!calls.is_array()) return out;
  for (const auto& entry : calls) {
    const std::string* name = string_at(entry, {"name"});
    // A call without a name is skipped. A missing id stays empty and missing args stay an empty
    // object. Past this check the entry is known to be an object, which find below relies on.
    if (!name || name->empty()) continue;
    LiveFunctionCall call;
    call.name = *name;
    if (const std::string* id = string_at(entry, {"id"})) call.id = *id;
    if (auto it = entry.find("args"); it != entry.end()) call.args = *it;
    out.push_back(std::move(call));
  }
  return out;
}

std::vector<LiveEvent> parse_live_server_message(const json& message) {
  std::vector<LiveEvent> out;
  if (!message.is_object()) return out;
  if (message.contains("setupComplete")) out.push_back(event::SetupComplete{});
  if (auto content = message.find("serverContent"); content != message.end() && content->is_object()) {
    // Text events are added before TurnComplete, so the caller's buffers are full when the end of
    // the turn makes it flush them.
    read_model_parts(*content, out);
    if (const std::string* t = string_at(*content, {"outputTranscription", "text"})) out.push_back(event::ModelText{*t});
    if (const std::string* t = string_at(*content, {"inputTranscription", "text"})) out.push_back(event::UserText{*t});
    if (true_at(*content, {"interrupted"})) out.push_back(event::Interrupted{});
    if (true_at(*content, {"turnComplete"})) out.push_back(event::TurnComplete{});
  }
  if (const json* calls = at_path(message, {"toolCall", "functionCalls"}))
    if (auto parsed = parse_live_function_calls(*calls); !parsed.empty())
      out.push_back(event::FunctionCalls{std::move(parsed)});
  if (message.contains("goAway")) out.push_back(event::GoAway{});
  if (const std::string* handle = string_at(message, {"sessionResumptionUpdate", "newHandle"}); handle && !handle->empty()) {
    const json* resumable = at_path(message, {"sessionResumptionUpdate", "resumable"});
    // Only an explicit false rejects the handle; an absent or non-boolean "resumable" counts as
    // true.
    if (!(resumable && resumable->is_boolean() && !resumable->get<bool>())) out.push_back(event::NewHandle{*handle});
  }
  return out;
}

std::optional<json> ws_message_json(const net::WsMessage& message) {
  json parsed = util::parse_bounded_json(message.data);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::string close_text_or_default(const net::WsEnded& ended) {
  if (!ended.closed_by_peer || ended.code == 0) return "closed";
  return std::to_string(ended.code) + " " + ended.reason;
}

}  // namespace trovik::live

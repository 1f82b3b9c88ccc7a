/*
 * Sends one chat to the user's own model server and reads the answer as it streams.
 * stream_own_model_chat builds the JSON request, then hands each body chunk to a ChatStreamReader,
 * which cuts it into lines, decodes the "data:" events and passes reasoning and content on to the
 * sink. Tool calls can arrive in fragments and are gathered by index until finish() puts them into
 * the reply. Transport errors and HTTP failures become messages for the user.
 */
#include "kaggle_model/chat_stream.hpp"

#include "kaggle_model/config_update.hpp"
#include "kaggle_model/model_http.hpp"
#include "util/text.hpp"
#include "util/json_depth.hpp"

namespace trovik::kaggle_model {
namespace {

using nlohmann::json;

// Treats a missing key, null, another type and an empty string alike, so callers need only one
// test.
std::optional<std::string> non_empty_string(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

nlohmann::ordered_json chat_request_body(const KaggleModelConfig& config, const OwnModelChat& chat) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["model"] = "research";
  body["messages"] = chat.messages;
  body["stream"] = true;
  // Asks for a usage event at the end of the stream, from which handle_payload takes the token
  // count.
  body["stream_options"] = {{"include_usage", true}};
  if (chat.tools && chat.tools->is_array() && !chat.tools->empty()) body["tools"] = *chat.tools;
  if (!chat.thinking) body["reasoning_effort"] = "none";
  body["temperature"] = float_json(config.temperature);
  body["top_p"] = float_json(config.top_p);
  // The chat's own limit comes before the configured one; with no chat limit and a configured 0,
  // no max_tokens is sent.
  if (chat.max_tokens)
    body["max_tokens"] = *chat.max_tokens;
  else if (config.max_answer_tokens != 0)
    body["max_tokens"] = config.max_answer_tokens;
  return body;
}

std::string chat_status_error(std::uint16_t status, std::string_view body, bool gave_tools) {
  switch (status) {
    case 401:
      return "Your model rejected the access key (the server was started with a different key). Press Start to "
             "restart it.";
    case 404:
      return "Your model server is up but the model is not loaded yet - give it a minute.";
    case 502:
    case 503:
    case 504:
    case 530:
      return "Your model server is not running any more (its Kaggle session ended). It will start again when you "
             "use it.";
    default:
      break;
  }
  // A 400 counts as a lack of tool support only if tools were sent and the answer mentions them;
  // otherwise the user sees the status and the start of the body.
  if (status == 400 && gave_tools && util::lower_text(body).find("tools") != std::string::npos)
    return "Your model does not support tool calls with its current template, so it cannot drive the agent. Chat "
           "mode still works.";
  return "Your model answered HTTP " + std::to_string(status) + ": " + std::string(util::first_chars(body, 160));
}

// Chunks can end anywhere, so the bytes after the last line feed wait in buffer_ for the next
// call. With "data: {" and then "}" plus a line feed, the first call handles nothing and the
// second handles the whole line. Returns false once [DONE] has been seen, and later bytes are
// ignored.
bool ChatStreamReader::feed(std::string_view bytes) {
  if (done_) return false;
  buffer_.append(bytes);
  std::size_t start = 0;
  for (;;) {
    auto nl = buffer_.find('\n', start);
    if (nl == std::string::npos) break;
    handle_line(std::string_view(buffer_).substr(start, nl - start));
    start = nl + 1;
    if (done_) break;
  }
  buffer_.erase(0, start);
  return !done_;
}

void ChatStreamReader::handle_line(std::string_view raw) {
  // Decoded per line, not per chunk, so a character split between two chunks is whole again by
  // now.
  std::string text = util::lossy_utf8(raw);
  std::string_view line = util::trim_unicode(text);
  if (line.rfind("data:", 0) != 0) return;
  std::string_view payload = util::trim_unicode(line.substr(5));
  if (payload == "[DONE]") {
    done_ = true;
    return;
  }
  json event = util::parse_bounded_json(payload);
  if (event.is_discarded() || !event.is_object()) return;
  handle_payload(event);
}

void ChatStreamReader::handle_payload(const json& event) {
  const json* delta = nullptr;
  if (auto c = event.find("choices"); c != event.end() && c->is_array() && !c->empty() && (*c)[0].is_object()) {
    auto d = (*c)[0].find("delta");
    if (d != (*c)[0].end() && d->is_object()) delta = &*d;
  }
  std::optional<std::string> reasoning, content;
  const json* pieces = nullptr;
  if (delta) {
    reasoning = non_empty_string(*delta, "reasoning");
    // Servers differ in the field name; the second is read only when the first gave nothing, so
    // text sent under both names is not counted twice.
    if (!reasoning) reasoning = non_empty_string(*delta, "reasoning_content");
    content = non_empty_string(*delta, "content");
    if (auto t = delta->find("tool_calls"); t != delta->end() && t->is_array() && !t->empty()) pieces = &*t;
  }
  // Usage is looked for only when the event brought no text and no tool call, as in a final event
  // whose choices list is empty.
  if (!reasoning && !content && !pieces) {
    if (auto u = event.find("usage"); u != event.end() && u->is_object()) {
      auto n = u->find("completion_tokens");
      if (n != u->end() && n->is_number_unsigned()) reply_.completion_tokens = n->get<std::uint64_t>();
    }
    return;
  }
  if (reasoning) {
    reply_.reasoning_chars += util::char_count(*reasoning);
    if (sink_) sink_("reasoning", *reasoning);
  }
  if (content) {
    reply_.content += *content;
    if (sink_) sink_("content", *content);
  }
  if (!pieces) return;
  std::uint64_t position = 0;
  for (const auto& piece : *pieces) {
    std::uint64_t index = position++;
    if (!piece.is_object()) continue;
    if (auto i = piece.find("index"); i != piece.end() && i->is_number_unsigned()) index = i->get<std::uint64_t>();
    auto& call = calls_[index];
    if (auto id = non_empty_string(piece, "id")) call.id = *id;
    auto f = piece.find("function");
    if (f == piece.end() || !f->is_object()) continue;
    // The first name is kept, while argument fragments are joined: {"x": and then 1} under the
    // same index give {"x":1}.
    if (auto name = non_empty_string(*f, "name"); name && call.name.empty()) call.name = *name;
    if (auto a = f->find("arguments"); a != f->end() && !a->is_null())
      call.arguments += a->is_string() ? a->get<std::string>() : a->dump();
  }
}

// Calls without a name are dropped and not counted. If the second of three in calls_ is nameless
// and the third has no id, the third becomes "call_2".
OwnModelReply ChatStreamReader::finish() const {
  OwnModelReply out = reply_;
  std::size_t number = 0;
  for (const auto& [index, call] : calls_) {
    if (call.name.empty()) continue;
    ++number;
    out.tool_calls.push_back({call.id.empty() ? "call_" + std::to_string(number) : call.id, call.name, call.arguments});
  }
  return out;
}

util::Result<OwnModelReply> stream_own_model_chat(const KaggleModelConfig& config, const OwnModelChat& chat) {
  bool gave_tools = chat.tools && chat.tools->is_array() && !chat.tools->empty();
  auto request = model_request("POST", without_trailing_slashes(config.last_url) + "/v1/chat/completions");
  request.headers = {{"Authorization", "Bearer " + config.access_key}, {"Content-Type", "application/json"}};
  request.body = chat_request_body(config, chat).dump();
  request.stall_limit = chat.silence_limit;

  ChatStreamReader reader(chat.sink);
  bool answered = false;
  net::DownloadHandlers handlers;
  // Records that the server began to answer, which later tells a dropped connection from a server
  // that was never reached.
  handlers.on_start = [&](const net::DownloadStart&) { return answered = true; };
  handlers.on_body = [&](std::string_view chunk, std::uint64_t) { return reader.feed(chunk); };
  handlers.give_up = [&] { return chat.cancelled && chat.cancelled(); };

  auto started = std::chrono::steady_clock::now();
  auto result = build_model_http_client().download(request, handlers);
  if (auto* e = std::get_if<net::TransportError>(&result)) {
    // The order matters: a cancelled request is reported first, and a timeout while connecting
    // falls through to the "Could not reach" message. Text already passed to the sink is not part
    // of a failure result.
    if (e->cancelled) return util::fail("Stopped.", util::ErrorKind::Cancelled);
    if (e->timeout && !e->connect)
      return util::fail("Your model stopped answering for 5 minutes.", util::ErrorKind::TimedOut);
    if (e->connect || !answered) return util::fail("Could not reach your model: " + e->message);
    return util::fail("The connection to your model dropped: " + e->message);
  }
  const auto& response = std::get<net::Download>(result).response;
  if (!response.success()) return util::fail(chat_status_error(response.status, response.body, gave_tools));
  OwnModelReply reply = reader.finish();
  reply.elapsed_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return reply;
}

}  // namespace trovik::kaggle_model

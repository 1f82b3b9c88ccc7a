#include "platform/ipc.hpp"

#include "platform/json_text.hpp"
#include "runtime/runtime.hpp"

namespace trovik::platform {

Responder::~Responder() {
  // A handler that forgot to answer still settles the page's promise.
  // The sender holds the page's reply objects, which only the GUI thread may
  // release: it moves there whole, so no copy is left to die on this thread.
  if (!answered_.exchange(true))
    runtime::on_gui([send = std::move(send_)] { send(R"({"err":"the command ended without an answer"})"); }, "a command's reply");
}

namespace {

// {"<key>":<value>}, written around the value's own text: wrapping the value
// in an object first would copy the whole answer once more.
std::string envelope(std::string_view key, const nlohmann::ordered_json& value) {
  std::string text = "{\"";
  text += key;
  text += "\":";
  append_json(text, value);
  text += '}';
  return text;
}

}  // namespace

void Responder::resolve(const nlohmann::ordered_json& value) { answer(envelope("ok", value)); }

void Responder::reject(const nlohmann::ordered_json& error) { answer(envelope("err", error)); }

void Responder::resolve_text(const std::string& json) {
  std::string text;
  text.reserve(json.size() + 7);
  text += "{\"ok\":";
  text += json;
  text += '}';
  answer(std::move(text));
}

void Responder::answer(std::string text) {
  if (answered_.exchange(true)) return;
  if (runtime::is_gui_thread()) {
    auto send = std::move(send_);
    send(std::move(text));
    return;
  }
  runtime::on_gui([send = std::move(send_), text = std::move(text)]() mutable { send(std::move(text)); }, "a command's reply");
}

}  // namespace trovik::platform

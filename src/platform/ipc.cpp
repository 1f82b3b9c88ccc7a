#include "platform/ipc.hpp"

#include "runtime/runtime.hpp"

namespace trovik::platform {

Responder::~Responder() {
  // A handler that forgot to answer still settles the page's promise.
  // The sender holds the page's reply objects, which only the GUI thread may
  // release: it moves there whole, so no copy is left to die on this thread.
  if (!answered_.exchange(true))
    runtime::on_gui([send = std::move(send_)] { send(R"({"err":"the command ended without an answer"})"); });
}

void Responder::resolve(const nlohmann::ordered_json& value) {
  answer(nlohmann::ordered_json{{"ok", value}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Responder::reject(const nlohmann::ordered_json& error) {
  answer(nlohmann::ordered_json{{"err", error}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Responder::answer(std::string text) {
  if (answered_.exchange(true)) return;
  if (runtime::is_gui_thread()) {
    auto send = std::move(send_);
    send(std::move(text));
    return;
  }
  runtime::on_gui([send = std::move(send_), text = std::move(text)]() mutable { send(std::move(text)); });
}

}  // namespace trovik::platform

#pragma once
// One call from a page, as the framework hands it on.
#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace trovik::platform {

// Answers a call exactly once, from any thread; later answers are dropped and
// a call that is never answered is rejected when its responder goes away.
class Responder {
 public:
  using Send = std::function<void(std::string reply_text)>;  // runs on the GUI thread
  explicit Responder(Send send) : send_(std::move(send)) {}
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Objects keep their member order on the way to the page.
  void resolve(const nlohmann::ordered_json& value);
  void reject(const nlohmann::ordered_json& error);
  // The value already written as JSON text.
  void resolve_text(const std::string& json);

 private:
  void answer(std::string text);
  Send send_;
  std::atomic<bool> answered_{false};
};

struct InvokeCall {
  std::string command;
  nlohmann::json payload;    // the argument object
  bool raw_bytes = false;    // the page sent a byte body (in `bytes`) instead
  std::string bytes;
  std::string window_label;  // the calling window, "" when none
  std::shared_ptr<Responder> responder;
};

}  // namespace trovik::platform

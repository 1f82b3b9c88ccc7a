#pragma once
// Reads a text/event-stream body as it arrives, one event at a time, by the
// rules of the HTML event-stream format.
#include <functional>
#include <string>
#include <string_view>

#include "net/http_client.hpp"

namespace trovik::net {

struct SseEvent {
  std::string event = "message";
  std::string data;
  std::string id;
};

class SseParser {
 public:
  // Returning false stops the parsing; later input is ignored.
  using Callback = std::function<bool(const SseEvent&)>;
  explicit SseParser(Callback callback) : callback_(std::move(callback)) {}

  // Returns false once the callback has asked to stop.
  bool feed(std::string_view chunk);
  bool stopped() const { return stopped_; }
  // A sink for HttpClient::stream that feeds this parser.
  BodySink sink() {
    return [this](std::string_view chunk) { return feed(chunk); };
  }

 private:
  void line(std::string_view text);

  Callback callback_;
  std::string pending_;  // an incomplete line
  bool after_cr_ = false;
  bool started_ = false;
  bool stopped_ = false;
  std::string event_;
  std::string data_;
  std::string last_id_;
};

}  // namespace trovik::net

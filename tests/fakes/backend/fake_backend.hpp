#pragma once
// A stand-in for the backend service on 127.0.0.1: answers /api/... requests
// from a script of replies and logs every request it receives.
//
// Script entries (JSON): {"method": "POST", "path": "/api/auth/google" (a
// trailing "*" matches a prefix), "status": 200, "body": <JSON value> or
// "text": "<raw body>", "headers": {..}, "delay_ms": 0, "drop": false (close
// without answering), "sse": [{"event": "..", "data": "..", "delay_ms": 0} or
// {"raw": ".."}] (a chunked event stream), "times": 1 (0 = every time),
// "until": "<name>" (the answer waits until POST /__fake/release {"name"})}.
// Entries are matched in the order given; an exhausted entry is removed.
// With no scripted reply, "/api/writing/..." is answered by the writing area
// (writing_area.hpp). Control routes: POST /__fake/replies (an entry or a list), GET
// /__fake/requests (the log), POST /__fake/release, POST /__fake/reset.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "net/http_server.hpp"
#include "writing_area.hpp"

namespace trovik::fakes {

struct SseChunk {
  std::string text;  // sent as one chunk
  std::chrono::milliseconds delay{0};
};

struct Reply {
  std::string method;  // empty: any
  std::string path;
  unsigned status = 200;
  net::Headers headers;
  std::string body;
  std::vector<SseChunk> sse;
  std::chrono::milliseconds delay{0};
  bool drop = false;
  int times = 1;
  std::string until;  // a release to wait for, empty for none
};

// Parses one script entry; throws std::runtime_error on a malformed one.
Reply reply_from_json(const nlohmann::json& entry);
// A JSON reply with the given status.
Reply json_reply(std::string method, std::string path, unsigned status, const nlohmann::json& body);

struct LoggedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;

  std::string path() const { return target.substr(0, target.find('?')); }
  std::optional<std::string> header(const std::string& lower_name) const;
  nlohmann::json to_json() const;
};

class FakeBackend {
 public:
  // Port 0 picks a free one. A log file, when given, gets one JSON line per request.
  explicit FakeBackend(std::uint16_t port = 0, std::optional<std::filesystem::path> log_file = std::nullopt);
  ~FakeBackend();

  std::uint16_t port() const;
  std::string base_url() const;

  void script(Reply reply);
  void script_json(const nlohmann::json& entries);  // one entry or a list
  std::vector<LoggedRequest> requests() const;
  std::vector<LoggedRequest> requests_to(const std::string& method, const std::string& path) const;
  void reset();
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<net::HttpServer> server_;
};

}  // namespace trovik::fakes

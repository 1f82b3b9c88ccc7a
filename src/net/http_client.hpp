#pragma once
// A small blocking HTTP client over libcurl: the system CA store, a connect
// and a total time-out, streamed bodies and cancellation. Call it from the
// blocking pool; one client may be used from many threads at once.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/cancel.hpp"

namespace trovik::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds total_timeout{65'000};
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  // Replace the client's time-outs for this request; a total of zero is none.
  std::optional<std::chrono::milliseconds> total_timeout;
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Ends a transfer that received nothing for this long.
  std::optional<std::chrono::seconds> stall_limit;
  std::optional<runtime::CancelToken> cancel;
  bool follow_redirects = true;  // at most ten, and only to http and https
  // Off where the body's bytes must be the ones the server announced.
  bool accept_compressed = true;
  std::string user_agent;     // none sent when empty
  std::string extra_ca_file;  // trusted beside the system store; empty for none
  // A body of any status above this many bytes ends the transfer with a
  // TransportError whose `too_large` is set.
  std::optional<std::size_t> body_cap;
};

struct HttpResponse {
  std::uint16_t status = 0;
  Headers headers;
  // The whole body; empty when a success body went to a sink.
  std::string body;

  bool success() const { return status >= 200 && status <= 299; }
  // The first header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const;
};

// No answer was received. `connect` and `timeout` may both be set: a
// connection attempt that ran out of time.
struct TransportError {
  bool connect = false;
  bool timeout = false;
  bool cancelled = false;
  std::string message;  // the client library's own description
  bool too_large = false;  // the body passed the request's body_cap
};

using HttpResult = std::variant<HttpResponse, TransportError>;

// Receives a success body chunk by chunk; returning false ends the transfer
// early, and the response so far is the result.
using BodySink = std::function<bool(std::string_view chunk)>;

// A streamed download: a 2xx answer's headers come before its body, then the
// body chunk by chunk with the count received so far. Handlers that return
// false end the transfer.
struct DownloadStart {
  std::uint16_t status = 0;
  const Headers* headers = nullptr;
  std::optional<std::uint64_t> content_length;  // as announced
};

struct DownloadHandlers {
  std::function<bool(const DownloadStart&)> on_start;
  std::function<bool(std::string_view chunk, std::uint64_t received)> on_body;
  // Asked while the transfer runs; true ends it as cancelled.
  std::function<bool()> give_up;
  // A 2xx body above this many bytes is refused, at once when announced.
  std::optional<std::uint64_t> size_cap;
};

enum class DownloadStop { None, AnnouncedOverCap, OverCap, ByHandler };

struct Download {
  // Status and headers; the body only of an answer that is not 2xx.
  HttpResponse response;
  std::uint64_t received = 0;
  DownloadStop stop = DownloadStop::None;
};

using DownloadResult = std::variant<Download, TransportError>;

class HttpClient {
 public:
  // Throws std::runtime_error when the client library cannot be set up.
  explicit HttpClient(ClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const ClientOptions& options() const { return options_; }

  HttpResult send(const HttpRequest& request) const;
  // A 2xx body goes to `sink` as it arrives; any other body is collected
  // into the response as with send().
  HttpResult stream(const HttpRequest& request, const BodySink& sink) const;
  DownloadResult download(const HttpRequest& request, const DownloadHandlers& handlers) const;

 private:
  struct Sinks;
  std::variant<Download, TransportError> perform(const HttpRequest& request, const Sinks& sinks) const;

  struct Shared;
  ClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace trovik::net

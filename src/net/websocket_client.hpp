#pragma once
// A WebSocket client on Boost.Beast. "wss://" checks the server's certificate
// against the system CA store (and an optional extra CA file) and its host
// name or address, with SNI for host names; "ws://" is refused unless every
// address of the host is a loopback address. The socket work runs on the
// runtime's task threads; connect() and receive() block their caller, so call
// them from the blocking pool.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "net/http_client.hpp"
#include "util/error.hpp"

namespace trovik::net {

struct WebSocketOptions {
  Headers headers;                 // sent with the upgrade request
  std::string extra_ca_file;       // trusted beside the system store; empty for none
  // One deadline over the name lookup, the connect, TLS and the upgrade.
  std::chrono::milliseconds connect_timeout{15'000};
};

struct WsUrl {
  bool secure = false;
  std::string host;  // without the brackets of an IPv6 address
  std::string port;
  std::string target;  // path and query, "/" at least
};
// Parses "ws://" and "wss://" addresses; the error names what is wrong.
util::Result<WsUrl> parse_ws_url(const std::string& url);

enum class WsKind { Text, Binary };

struct WsMessage {
  WsKind kind = WsKind::Text;
  std::string data;
};
// The connection is over: closed by the peer (with its reason) or failed.
struct WsEnded {
  bool closed_by_peer = false;
  std::string reason;
  std::uint16_t code = 0;  // of the peer's close frame
  bool stream_ended = false;  // the peer went away without a close frame
};
struct WsTimedOut {};
using WsReceived = std::variant<WsMessage, WsEnded, WsTimedOut>;

class WebSocketClient {
 public:
  // Opens the connection and completes the upgrade. While connected the
  // client pings a server silent for 5 s; 15 s without any frame from the
  // server (pongs included) ends the connection as a receive error.
  // Opening fails with the transport's or the handshake's description, or
  // as TimedOut when the connect deadline ran out first.
  static util::Result<std::shared_ptr<WebSocketClient>> connect(const std::string& url,
                                                                const WebSocketOptions& options);
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // Queues a message; `done(sent)` runs on a task thread once it has been
  // written or has failed. Messages go out in the order given.
  void send(WsKind kind, std::string data, std::function<void(bool sent)> done = {});
  // The next message, the end of the connection, or nothing within `timeout`.
  WsReceived receive(std::chrono::milliseconds timeout);
  // Drops the connection without a closing handshake; pending sends fail.
  void close();
  // Sends a close frame first (waiting at most `wait` for it to be written)
  // unless a message is still being written; then drops the connection.
  void close_gracefully(std::chrono::milliseconds wait);

  struct Impl;
  explicit WebSocketClient(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace trovik::net

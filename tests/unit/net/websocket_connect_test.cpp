// Opening a WebSocket: each way it can fail gives its text and its kind, so
// callers tell a connect deadline from a refusal without reading the text.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "net/websocket_client.hpp"
#include "runtime/runtime.hpp"

namespace trovik::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

TEST(WebSocketConnect, EachFailureHasItsKind) {
  // Listening but never accepting: the connect completes in the backlog and
  // the upgrade is never answered.
  tcp::acceptor silent(runtime::io(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const auto silent_port = std::to_string(silent.local_endpoint().port());
  std::string closed_port;
  {
    tcp::acceptor probe(runtime::io(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    closed_port = std::to_string(probe.local_endpoint().port());
  }
  struct Case {
    std::string url;
    std::string message;  // empty: any transport text
    util::ErrorKind kind;
  } cases[] = {
      {"ws://127.0.0.1:" + silent_port + "/", "timed out", util::ErrorKind::TimedOut},
      {"ws://127.0.0.1:" + closed_port + "/", "", util::ErrorKind::Failed},
      {"http://127.0.0.1/", "not a WebSocket address: http://127.0.0.1/", util::ErrorKind::Failed},
      {"ws://192.0.2.1/", "ws:// is only allowed to a loopback address; use wss://", util::ErrorKind::Failed},
  };
  WebSocketOptions options;
  options.connect_timeout = 500ms;
  for (const auto& c : cases) {
    auto opened = WebSocketClient::connect(c.url, options);
    ASSERT_FALSE(opened) << c.url;
    EXPECT_FALSE(opened.error().message.empty()) << c.url;
    if (!c.message.empty()) {
      EXPECT_EQ(opened.error().message, c.message) << c.url;
    }
    EXPECT_EQ(opened.error().kind, c.kind) << c.url << ": " << opened.error().message;
  }
}

}  // namespace
}  // namespace trovik::net

/*
 * Opens the bridge's listening socket on a loopback port and hands the connections that come
 * through net::own_user_only to serve_bridge_connection. The port is stored in the bridge state
 * before accepting starts. When no port can be opened, that is logged and the function returns
 * without another try.
 */
#include "bridge/bridge_server.hpp"

#include <array>
#include <cstdint>
#include <memory>

#include <boost/asio/strand.hpp>

#include "bridge/bridge_connection.hpp"
#include "bridge/bridge_state.hpp"
#include "net/loopback_acceptor.hpp"
#include "net/own_user_gate.hpp"
#include "runtime/runtime.hpp"
#include "util/log.hpp"

namespace trovik::bridge {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::array<std::uint16_t, 5> kPorts = {47821, 47822, 47823, 47824, 47825};

}  // namespace

bool is_probe(std::string_view peeked_lower) {
  return peeked_lower.starts_with("get ") && peeked_lower.find("upgrade: websocket") == std::string_view::npos;
}

bool origin_allowed(std::string_view origin) {
  for (unsigned char c : origin)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return true;  // counts as no Origin
  // An ordinary web page's origin starts with http or https, matches neither prefix, and is
  // answered with 403 by the connection.
  return origin.empty() || origin.starts_with("chrome-extension://") || origin.starts_with("moz-extension://");
}

void run_bridge_server(platform::App& app) {
  auto acceptor = std::make_shared<tcp::acceptor>(runtime::io());
  boost::system::error_code ec;
  auto port = net::open_loopback_acceptor(*acceptor, kPorts, ec);
  if (!port) {
    util::log_warn("bridge", "no free port in [47821, 47822, 47823, 47824, 47825] - browser bridge disabled");
    return;
  }
  bridge_state().port.exchange(*port);
  util::log_info("bridge", "listening on 127.0.0.1:" + std::to_string(*port));
  // An extension tries the first port first: it may be talking to whoever holds it.
  if (*port != kPorts.front())
    runtime::spawn_blocking([&app, taken = *port] {
      if (!net::say_if_held_by_other_user("bridge", kPorts.front(), taken, "a browser extension")) return;
      // BridgeStatus has no field for this port, so its payload may be the same as before;
      // emit_bridge_status still sends it, where the if-changed variant would drop it.
      bridge_state().first_port_held.store(kPorts.front());
      emit_bridge_status(app);
    });
  // One set shared by all connections of this server, so its caps of 64 and 8 count across them.
  auto unpaired = std::make_shared<UnpairedConnections>();
  auto strand = asio::make_strand(runtime::io());
  // The acceptor lives as long as the loop, which is the process.
  net::accept_loop(
      *acceptor, strand,
      net::own_user_only("bridge", strand,
                         [&app, acceptor, unpaired](tcp::socket socket) {
                           serve_bridge_connection(app, std::move(socket), unpaired);
                         }),
      {}, [](const boost::system::error_code& ec) { util::log_warn("bridge", "accept error: " + ec.message()); });
}

void spawn_bridge_server(platform::App& app) {
  // The app is captured by reference, here and in the handlers, so it must outlive them.
  runtime::spawn([&app] { run_bridge_server(app); });
}

}  // namespace trovik::bridge

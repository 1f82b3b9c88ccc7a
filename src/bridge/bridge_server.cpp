#include "bridge/bridge_server.hpp"

#include <fcntl.h>

#include <array>
#include <memory>

#include <boost/asio/strand.hpp>

#include "bridge/bridge_connection.hpp"
#include "bridge/bridge_state.hpp"
#include "runtime/runtime.hpp"
#include "util/log.hpp"

namespace trovik::bridge {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::array<unsigned short, 5> kPorts = {47821, 47822, 47823, 47824, 47825};

std::unique_ptr<tcp::acceptor> bind_first_free() {
  for (auto port : kPorts) {
    auto acceptor = std::make_unique<tcp::acceptor>(runtime::io());
    boost::system::error_code ec;
    tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor->open(at.protocol(), ec);
    if (!ec) ::fcntl(acceptor->native_handle(), F_SETFD, FD_CLOEXEC);
    if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor->bind(at, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return acceptor;
  }
  return nullptr;
}

void accept_next(platform::App& app, std::shared_ptr<tcp::acceptor> acceptor) {
  acceptor->async_accept(asio::make_strand(runtime::io()), [&app, acceptor](boost::system::error_code ec,
                                                                           tcp::socket socket) {
    if (ec) {
      util::log_warn("bridge", "accept error: " + ec.message());
    } else {
      ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
      serve_bridge_connection(app, std::move(socket));
    }
    accept_next(app, acceptor);
  });
}

}  // namespace

bool is_probe(std::string_view peeked_lower) {
  return peeked_lower.starts_with("get ") && peeked_lower.find("upgrade: websocket") == std::string_view::npos;
}

bool origin_allowed(std::string_view origin) {
  for (unsigned char c : origin)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return true;  // counts as no Origin
  return origin.empty() || origin.starts_with("chrome-extension://") || origin.starts_with("moz-extension://");
}

void run_bridge_server(platform::App& app) {
  std::shared_ptr<tcp::acceptor> acceptor = bind_first_free();
  if (!acceptor) {
    util::log_warn("bridge", "no free port in [47821, 47822, 47823, 47824, 47825] - browser bridge disabled");
    return;
  }
  boost::system::error_code ec;
  auto local = acceptor->local_endpoint(ec);
  bridge_state().port.exchange(ec ? 0 : local.port());
  util::log_info("bridge", "listening on 127.0.0.1:" + std::to_string(bridge_state().port.load()));
  accept_next(app, std::move(acceptor));
}

void spawn_bridge_server(platform::App& app) {
  runtime::spawn([&app] { run_bridge_server(app); });
}

}  // namespace trovik::bridge

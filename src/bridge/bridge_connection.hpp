#pragma once
// One accepted TCP connection of the bridge, from its first byte to its
// clean-up: triage, handshake, registration, reading, writing, disconnect.
#include <boost/asio/ip/tcp.hpp>
#include <memory>

namespace trovik::platform {
class App;
}

namespace trovik::bridge {

// `slot` is held until the connection is gone.
void serve_bridge_connection(platform::App& app, boost::asio::ip::tcp::socket socket, std::shared_ptr<void> slot);

}  // namespace trovik::bridge

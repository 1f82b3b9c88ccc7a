#pragma once
// One accepted TCP connection of the bridge, from its first byte to its
// clean-up: triage, handshake, registration, reading, writing, disconnect.
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <memory>

#include "net/unproven_connections.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::bridge {

// The connections that have not paired: those that have not said hello yet,
// and those whose hello carried no valid code. Past either cap the oldest of
// its kind is closed, except one whose account proof is being checked; a
// paired or linked connection is in neither and never closed for them.
struct UnpairedConnections {
  static constexpr std::size_t kBeforeHello = 64;
  static constexpr std::size_t kAfterHello = 8;
  UnpairedConnections();
  net::UnprovenConnections before_hello;
  net::UnprovenConnections after_hello;
};

void serve_bridge_connection(platform::App& app, boost::asio::ip::tcp::socket socket,
                             std::shared_ptr<UnpairedConnections> unpaired);

}  // namespace trovik::bridge

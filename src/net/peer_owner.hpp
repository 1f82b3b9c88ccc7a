#pragma once
// Which user owns a loopback TCP socket: the peer's end of a connection we
// accepted, or a listener on one of our ports. The kernel's socket
// diagnostics (NETLINK_SOCK_DIAG) are asked about the one socket with those
// exact addresses. Where that request is refused (a kernel or sandbox
// without it), the socket tables serve instead: the listener's owner reads
// them here, the accept gate through its reader of one read at a time.
#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>

#include "net/socket_owner.hpp"

namespace trovik::net {

// The socket whose own address is `local` and whose peer is `remote`; a
// listener has the unspecified address and port 0 as `remote`.
SocketOwner sock_diag_owner(const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote);

// The peer's end of the connection accepted at `ours` from `peer`. The
// kernel says "no such socket" also when it has no diagnostics for TCP: the
// answer is None only when it knows our own end, else Unavailable.
SocketOwner sock_diag_peer_owner(const boost::asio::ip::tcp::endpoint& ours, const boost::asio::ip::tcp::endpoint& peer);

// The owner of the program listening on 127.0.0.1:`port` (bound there, to
// every address, or to every IPv6 address without v6-only).
std::optional<uid_t> loopback_listener_owner(std::uint16_t port);

}  // namespace trovik::net

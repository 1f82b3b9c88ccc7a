#pragma once
// Which user owns the other end of a loopback TCP connection, read from the
// kernel's socket tables (/proc/net/tcp, and tcp6 for a dual-stack peer):
// the peer's own socket is the entry whose local address is the peer's and
// whose remote address is ours.
#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace trovik::net {

// An endpoint as the table writes it: "0100007F:22E5" in tcp, 32 hex digits
// before the colon in tcp6 (an IPv4 address there in its mapped form).
std::string socket_table_address(const boost::asio::ip::tcp::endpoint& at, bool v6_table);

// The owner of the entry for the socket at `local` connected to `remote`,
// given in the table's form. Entries without a socket behind them (a peer
// that has closed, whose kernel remains show no owner) do not count; none,
// or live entries of more than one owner, give nothing.
std::optional<uid_t> owner_in_socket_table(std::string_view table, std::string_view local, std::string_view remote);

// The owner of the peer's socket of the connection accepted at `ours` from
// `peer`; nothing when no live entry says.
std::optional<uid_t> loopback_peer_owner(const boost::asio::ip::tcp::endpoint& ours,
                                         const boost::asio::ip::tcp::endpoint& peer);

}  // namespace trovik::net

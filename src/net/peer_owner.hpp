#pragma once
// Which user owns a loopback TCP socket: the peer's end of a connection we
// accepted, or a listener on one of our ports. The kernel's socket
// diagnostics (NETLINK_SOCK_DIAG) are asked about the one socket with those
// exact addresses; where that request is refused (a kernel or sandbox
// without it), the socket tables /proc/net/tcp and tcp6 are read instead.
#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trovik::net {

// What one way of looking found.
struct SocketOwner {
  enum class Kind {
    Found,        // a socket a process holds, made by `uid`
    None,         // no such socket, or only its remains (a peer that has closed)
    Unavailable,  // this way of looking does not work here: `why`
  };
  Kind kind = Kind::None;
  uid_t uid = 0;
  std::string why;
};

// The socket whose own address is `local` and whose peer is `remote`; a
// listener has the unspecified address and port 0 as `remote`.
SocketOwner sock_diag_owner(const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote);

// The peer's end of the connection accepted at `ours` from `peer`. The
// kernel says "no such socket" also when it has no diagnostics for TCP: the
// answer is None only when it knows our own end, else Unavailable.
SocketOwner sock_diag_peer_owner(const boost::asio::ip::tcp::endpoint& ours, const boost::asio::ip::tcp::endpoint& peer);

// An endpoint as the table writes it: "0100007F:22E5" in tcp, 32 hex digits
// before the colon in tcp6 (an IPv4 address there in its mapped form).
std::string socket_table_address(const boost::asio::ip::tcp::endpoint& at, bool v6_table);

// One socket looked for in a table, in the table's form.
struct TableEntry {
  std::string local, remote;
};

// The owner of each wanted entry in `table`, by index. Entries without a
// socket behind them (a peer that has closed, whose kernel remains show no
// owner) do not count; none, or live entries of more than one owner, give
// nothing.
std::vector<std::optional<uid_t>> owners_in_socket_table(std::string_view table, const std::vector<TableEntry>& wanted);
std::optional<uid_t> owner_in_socket_table(std::string_view table, std::string_view local, std::string_view remote);

// The text of /proc/net/tcp (or tcp6), or nothing when it cannot be read or
// is larger than anything a machine should hold (then nobody is told apart).
inline constexpr std::size_t kSocketTableLimit = 64u << 20;
std::optional<std::string> read_socket_table(bool v6);

// Sockets of (local, remote) looked up in one read of both tables, each
// answered as `sock_diag_owner` answers; Unavailable when neither table can
// be read.
using SocketPair = std::pair<boost::asio::ip::tcp::endpoint, boost::asio::ip::tcp::endpoint>;
std::vector<SocketOwner> socket_table_owners(const std::vector<SocketPair>& sockets);
SocketOwner socket_table_owner(const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote);

// The owner of the peer's socket of the connection accepted at `ours` from
// `peer`, by either way; nothing when neither says.
std::optional<uid_t> loopback_peer_owner(const boost::asio::ip::tcp::endpoint& ours,
                                         const boost::asio::ip::tcp::endpoint& peer);

// The owner of the program listening on 127.0.0.1:`port` (bound there, to
// every address, or to every IPv6 address without v6-only).
std::optional<uid_t> loopback_listener_owner(std::uint16_t port);

}  // namespace trovik::net

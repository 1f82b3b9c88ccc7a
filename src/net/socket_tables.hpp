#pragma once
// The kernel's socket tables, /proc/net/tcp and tcp6: the slow way of
// telling who owns a socket, for where socket diagnostics are refused. Each
// read lists every socket of the machine's network namespace.
#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/socket_owner.hpp"

namespace trovik::net {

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

// Sockets of (local, remote) looked up in one read of both tables; each
// Found, None, or Unavailable when neither table can be read.
std::vector<SocketOwner> socket_table_owners(const std::vector<SocketPair>& sockets);
SocketOwner socket_table_owner(const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote);

}  // namespace trovik::net

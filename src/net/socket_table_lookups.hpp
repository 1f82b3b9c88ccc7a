#pragma once
// The owners of accepted connections from the socket tables, where socket
// diagnostics are refused. A read of both tables costs tens of milliseconds
// once a few thousand sockets are open, so one read at a time runs, on the
// blocking pool, and it answers every connection that asked before it began
// (their peers' sockets are in the tables by then). Past `max_waiting`
// waiting connections a new one is answered at once, with no owner.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "net/socket_tables.hpp"

namespace trovik::net {

class SocketTableLookups {
 public:
  // Called on the thread that read the tables, or at once on the asking one.
  using Done = std::function<void(SocketOwner)>;
  using Read = std::function<std::vector<SocketOwner>(const std::vector<SocketPair>&)>;
  using Run = std::function<void(std::function<void()>)>;

  static constexpr std::size_t kMaxWaiting = 256;
  // By default the tables of /proc, read on the blocking pool.
  explicit SocketTableLookups(std::size_t max_waiting = kMaxWaiting, Read read = socket_table_owners, Run run = {});

  // The owner of the peer's end of the connection accepted at `ours` from `peer`.
  void look_up(const boost::asio::ip::tcp::endpoint& ours, const boost::asio::ip::tcp::endpoint& peer, Done done);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The process's one reader, shared by every listener.
SocketTableLookups& socket_table_lookups();

}  // namespace trovik::net

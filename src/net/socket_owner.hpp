#pragma once
// What one way of looking up the owner of a TCP socket found.
#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>
#include <string>
#include <utility>

namespace trovik::net {

struct SocketOwner {
  enum class Kind {
    Found,        // a socket a process holds, made by `uid`
    None,         // no such socket, or only its remains (a peer that has closed)
    Unavailable,  // this way of looking does not work here: `why`
  };
  Kind kind = Kind::None;
  uid_t uid = 0;
  std::string why;

  static SocketOwner found(uid_t uid) { return {Kind::Found, uid, {}}; }
  static SocketOwner unavailable(std::string why) { return {Kind::Unavailable, 0, std::move(why)}; }
};

// A socket by its own address and its peer's.
using SocketPair = std::pair<boost::asio::ip::tcp::endpoint, boost::asio::ip::tcp::endpoint>;

}  // namespace trovik::net

/*
 * Wraps a listener's accept callback so that a connection passes only if its peer's socket belongs
 * to this process's effective user. The kernel's diagnostics are asked first, on the spot; if they
 * are unavailable, the connection is held while the socket tables are looked up, and the decision
 * is posted back to the listener's executor. Both paths end in the same decision, which hands the
 * connection on or closes it and notes the refusal.
 */
#include "net/own_user_gate.hpp"

#include <unistd.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <memory>

#include "net/loopback_acceptor.hpp"
#include "net/peer_owner.hpp"
#include "net/socket_table_lookups.hpp"
#include "net/throttled_line.hpp"
#include "util/log.hpp"

namespace trovik::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Said once in the process: a user whose own client is refused can find out why.
void say_owners_cannot_be_told(const std::string& tag, const std::string& why) {
  static std::atomic<bool> said{false};
  // exchange() gives back the earlier value, so of several threads arriving together just one
  // logs.
  if (said.exchange(true)) return;
  util::log_warn(tag, "cannot tell which user a connection comes from (" + why +
                          "): every connection to the app's listeners is refused");
}

struct Gate : std::enable_shared_from_this<Gate> {
  // The two throttled lines are built from the member `tag`, not from `t`, which has been moved
  // from by then; this relies on `tag` being declared before them.
  Gate(std::string t, asio::any_io_executor on, std::function<void(tcp::socket)> a)
      : tag(std::move(t)), runs_on(std::move(on)), accepted(std::move(a)), other_user(tag), unknown_user(tag) {}

  void admit(tcp::socket socket) {
    boost::system::error_code local_error, peer_error;
    auto ours = socket.local_endpoint(local_error);
    auto peer = socket.remote_endpoint(peer_error);
    if (local_error || peer_error) return;  // gone already; it closes with the socket
    auto answer = sock_diag_peer_owner(ours, peer);
    // None is an answer too and is decided at once; only Unavailable goes on to the tables.
    if (answer.kind != SocketOwner::Kind::Unavailable) return decide(std::move(socket), answer);
    auto held = std::make_shared<tcp::socket>(std::move(socket));
    socket_table_lookups().look_up(ours, peer, [self = shared_from_this(), held, why = answer.why](SocketOwner owner) {
      if (owner.kind == SocketOwner::Kind::Unavailable) say_owners_cannot_be_told(self->tag, why + "; " + owner.why);
      // Posted so that `accepted` and the throttled lines are used on `runs_on`, as on the direct
      // path; `held` keeps the connection open until then.
      asio::post(self->runs_on, [self, held, owner = std::move(owner)] { self->decide(std::move(*held), owner); });
    });
  }

  void decide(tcp::socket socket, const SocketOwner& owner) {
    // Read at the first decision and kept for the life of the process.
    static const uid_t us = ::geteuid();
    // Fails closed: a socket of no known owner is refused just like another user's.
    if (owner.kind == SocketOwner::Kind::Found && owner.uid == us) return hand_over(accepted, std::move(socket));
    boost::system::error_code ignored;
    socket.close(ignored);
    if (owner.kind == SocketOwner::Kind::Found)
      other_user.note("a program of another user (uid " + std::to_string(owner.uid) + ") was refused");
    else
      unknown_user.note("a program whose user could not be told was refused");
  }

  std::string tag;
  asio::any_io_executor runs_on;
  std::function<void(tcp::socket)> accepted;
  ThrottledLine other_user, unknown_user;
};

}  // namespace

std::function<void(tcp::socket)> own_user_only(std::string tag, asio::any_io_executor runs_on,
                                               std::function<void(tcp::socket)> accepted) {
  auto gate = std::make_shared<Gate>(std::move(tag), std::move(runs_on), std::move(accepted));
  return [gate](tcp::socket socket) { gate->admit(std::move(socket)); };
}

std::optional<uid_t> say_if_held_by_other_user(std::string_view tag, std::uint16_t held, std::uint16_t taken,
                                               std::string_view client) {
  auto owner = loopback_listener_owner(held);
  // Nothing is returned both when the owner cannot be told and when it is this user, so an empty
  // result does not mean that the port is free.
  if (!owner || *owner == ::geteuid()) return std::nullopt;
  util::log_warn(tag, "port " + std::to_string(held) + " is held by a program of another user (uid " +
                          std::to_string(*owner) + "): listening on " + std::to_string(taken) + " instead; " +
                          std::string(client) + " that tries " + std::to_string(held) +
                          " first may be talking to that program instead of Nolari Zuvavez");
  return owner;
}

}  // namespace trovik::net

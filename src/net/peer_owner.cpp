#include "net/peer_owner.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/socket_tables.hpp"
#include "util/os_error.hpp"

namespace trovik::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Each thread keeps its socket for the kernel's diagnostics: making one for
// every accepted connection would cost more than the question.
struct DiagSocket {
  DiagSocket() : fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)), error(fd < 0 ? errno : 0) {}
  ~DiagSocket() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
  int error;
  std::uint32_t sequence = 0;
};
DiagSocket& diag_socket() {
  thread_local DiagSocket socket;
  return socket;
}

// The address in the byte order the kernel keeps it, in the 16 bytes an
// inet_diag request has for either family.
void diag_address(const asio::ip::address& address, __be32 (&into)[4]) {
  std::memset(into, 0, sizeof into);
  if (address.is_v4()) {
    auto bytes = address.to_v4().to_bytes();
    std::memcpy(into, bytes.data(), bytes.size());
  } else {
    auto bytes = address.to_v6().to_bytes();
    std::memcpy(into, bytes.data(), bytes.size());
  }
}

}  // namespace

SocketOwner sock_diag_owner(const tcp::endpoint& local, const tcp::endpoint& remote) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;  // the one socket, no dump
  request.body.sdiag_family = local.address().is_v4() ? AF_INET : AF_INET6;
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0u;
  request.body.id.idiag_sport = htons(local.port());
  request.body.id.idiag_dport = htons(remote.port());
  diag_address(local.address(), request.body.id.idiag_src);
  diag_address(remote.address(), request.body.id.idiag_dst);
  request.body.id.idiag_cookie[0] = request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  int fd = diag_socket().fd;
  if (fd < 0) return SocketOwner::unavailable("socket diagnostics: " + util::os_error_text(diag_socket().error));
  request.header.nlmsg_seq = ++diag_socket().sequence;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  alignas(nlmsghdr) char answer[8192];
  ssize_t n = -1;
  if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof request))
    // The kernel answers within the send: nothing to wait for.
    n = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
  if (n < 0) return SocketOwner::unavailable("socket diagnostics: " + util::os_error_text(errno));

  int left = static_cast<int>(n);
  for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_seq != request.header.nlmsg_seq) continue;  // an answer to a request before
    if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
      int code = -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
      if (code == ENOENT) return {};
      return SocketOwner::unavailable("socket diagnostics: " + util::os_error_text(code));
    }
    if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // No inode, no process: a closed socket's remains say root made it.
      if (m->idiag_inode == 0) return {};
      return SocketOwner::found(static_cast<uid_t>(m->idiag_uid));
    }
  }
  return SocketOwner::unavailable("socket diagnostics: an answer of no known form");
}

SocketOwner sock_diag_peer_owner(const tcp::endpoint& ours, const tcp::endpoint& peer) {
  auto answer = sock_diag_owner(peer, ours);
  if (answer.kind == SocketOwner::Kind::None && sock_diag_owner(ours, peer).kind != SocketOwner::Kind::Found)
    return SocketOwner::unavailable("socket diagnostics do not know our own end of a connection");
  return answer;
}

std::optional<uid_t> loopback_listener_owner(std::uint16_t port) {
  const auto loopback = asio::ip::address_v4::loopback();
  const tcp::endpoint at(loopback, port), nowhere(asio::ip::address_v4::any(), 0);
  auto answer = sock_diag_owner(at, nowhere);
  if (answer.kind == SocketOwner::Kind::Found) return answer.uid;
  // A listener's peer in the tables is all zeros; it may be bound to every address.
  const tcp::endpoint any_v4(asio::ip::address_v4::any(), port), any_v6(asio::ip::address_v6::any(), port),
      nowhere_v6(asio::ip::address_v6::any(), 0);
  for (const auto& owner : socket_table_owners({{at, nowhere}, {any_v4, nowhere}, {any_v6, nowhere_v6}}))
    if (owner.kind == SocketOwner::Kind::Found) return owner.uid;
  return std::nullopt;
}

}  // namespace trovik::net

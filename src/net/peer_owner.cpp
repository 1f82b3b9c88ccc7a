#include "net/peer_owner.hpp"

#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "util/os_error.hpp"

namespace trovik::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

SocketOwner unavailable(std::string why) { return {SocketOwner::Kind::Unavailable, 0, std::move(why)}; }
SocketOwner found(uid_t uid) { return {SocketOwner::Kind::Found, uid, {}}; }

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

// The table prints each 32-bit word of the address as the host reads it.
std::string hex_words(const unsigned char* bytes, std::size_t count) {
  std::string out;
  char word[9];
  for (std::size_t i = 0; i < count; i += 4) {
    std::uint32_t w;
    std::memcpy(&w, bytes + i, 4);
    std::snprintf(word, sizeof word, "%08X", w);
    out += word;
  }
  return out;
}

// The first `N` white-space separated fields of a line; how many there were.
template <std::size_t N>
std::size_t first_fields(std::string_view line, std::array<std::string_view, N>& fields) {
  std::size_t count = 0, i = 0;
  while (i < line.size() && count < N) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields[count++] = line.substr(start, i - start);
  }
  return count;
}

std::string upper_hex(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<unsigned long> decimal(std::string_view s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  unsigned long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  return v;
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
  if (fd < 0) return unavailable("socket diagnostics: " + util::os_error_text(diag_socket().error));
  request.header.nlmsg_seq = ++diag_socket().sequence;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  alignas(nlmsghdr) char answer[8192];
  ssize_t n = -1;
  if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof request))
    // The kernel answers within the send: nothing to wait for.
    n = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
  if (n < 0) return unavailable("socket diagnostics: " + util::os_error_text(errno));

  int left = static_cast<int>(n);
  for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_seq != request.header.nlmsg_seq) continue;  // an answer to a request before
    if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
      int code = -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
      if (code == ENOENT) return {};
      return unavailable("socket diagnostics: " + util::os_error_text(code));
    }
    if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // No inode, no process: a closed socket's remains say root made it.
      if (m->idiag_inode == 0) return {};
      return found(static_cast<uid_t>(m->idiag_uid));
    }
  }
  return unavailable("socket diagnostics: an answer of no known form");
}

std::string socket_table_address(const tcp::endpoint& at, bool v6_table) {
  std::string hex;
  auto address = at.address();
  if (v6_table) {
    auto v6 = address.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()) : address.to_v6();
    auto bytes = v6.to_bytes();
    hex = hex_words(bytes.data(), bytes.size());
  } else {
    if (!address.is_v4()) return "";
    auto bytes = address.to_v4().to_bytes();
    hex = hex_words(bytes.data(), bytes.size());
  }
  char port[6];
  std::snprintf(port, sizeof port, "%04X", static_cast<unsigned>(at.port()));
  return hex + ":" + port;
}

std::vector<std::optional<uid_t>> owners_in_socket_table(std::string_view table, const std::vector<TableEntry>& wanted) {
  std::unordered_multimap<std::string, std::size_t> index;
  for (std::size_t i = 0; i < wanted.size(); ++i)
    index.emplace(upper_hex(wanted[i].local) + ' ' + upper_hex(wanted[i].remote), i);
  std::vector<std::optional<uid_t>> owners(wanted.size());
  std::vector<bool> conflicted(wanted.size());
  std::array<std::string_view, 10> f;
  std::string key;
  while (!table.empty()) {
    auto end = table.find('\n');
    auto line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    // sl, local, remote, st, queues, timer, retransmits, uid, timeout, inode
    if (first_fields(line, f) < f.size()) continue;
    key = upper_hex(f[1]);
    key += ' ';
    key += upper_hex(f[2]);
    auto [first, last] = index.equal_range(key);
    if (first == last) continue;
    auto uid = decimal(f[7]);
    auto inode = decimal(f[9]);
    if (!uid || !inode || *inode == 0) continue;
    for (auto it = first; it != last; ++it) {
      auto i = it->second;
      if (conflicted[i]) continue;
      if (owners[i] && *owners[i] != static_cast<uid_t>(*uid)) {
        conflicted[i] = true;
        owners[i].reset();
      } else {
        owners[i] = static_cast<uid_t>(*uid);
      }
    }
  }
  return owners;
}

std::optional<uid_t> owner_in_socket_table(std::string_view table, std::string_view local, std::string_view remote) {
  return owners_in_socket_table(table, {{std::string(local), std::string(remote)}}).front();
}

std::optional<std::string> read_socket_table(bool v6) {
  int fd = ::open(v6 ? "/proc/net/tcp6" : "/proc/net/tcp", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || text.size() + static_cast<std::size_t>(n) > kSocketTableLimit) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::vector<SocketOwner> socket_table_owners(const std::vector<SocketPair>& sockets) {
  std::vector<TableEntry> in_tcp, in_tcp6;
  std::vector<std::size_t> of_tcp;  // which socket each tcp entry stands for
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    const auto& [local, remote] = sockets[i];
    in_tcp6.push_back({socket_table_address(local, true), socket_table_address(remote, true)});
    if (!local.address().is_v4()) continue;
    in_tcp.push_back({socket_table_address(local, false), socket_table_address(remote, false)});
    of_tcp.push_back(i);
  }
  std::vector<std::optional<uid_t>> owner(sockets.size());
  std::vector<bool> conflict(sockets.size());
  auto take = [&](std::size_t i, std::optional<uid_t> uid) {
    if (!uid) return;
    if (owner[i] && *owner[i] != *uid) conflict[i] = true;
    owner[i] = uid;
  };
  bool read_any = false;
  if (auto table = in_tcp.empty() ? std::nullopt : read_socket_table(false)) {
    read_any = true;
    auto found = owners_in_socket_table(*table, in_tcp);
    for (std::size_t k = 0; k < found.size(); ++k) take(of_tcp[k], found[k]);
  }
  if (auto table = read_socket_table(true)) {
    read_any = true;
    auto found = owners_in_socket_table(*table, in_tcp6);
    for (std::size_t i = 0; i < found.size(); ++i) take(i, found[i]);
  }
  std::vector<SocketOwner> answers(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (!read_any)
      answers[i] = unavailable("/proc/net/tcp and tcp6 cannot be read");
    else if (owner[i] && !conflict[i])
      answers[i] = found(*owner[i]);
  }
  return answers;
}

SocketOwner socket_table_owner(const tcp::endpoint& local, const tcp::endpoint& remote) {
  return socket_table_owners({{local, remote}}).front();
}

SocketOwner sock_diag_peer_owner(const tcp::endpoint& ours, const tcp::endpoint& peer) {
  auto answer = sock_diag_owner(peer, ours);
  if (answer.kind == SocketOwner::Kind::None && sock_diag_owner(ours, peer).kind != SocketOwner::Kind::Found)
    return unavailable("socket diagnostics do not know our own end of a connection");
  return answer;
}

std::optional<uid_t> loopback_peer_owner(const tcp::endpoint& ours, const tcp::endpoint& peer) {
  auto answer = sock_diag_peer_owner(ours, peer);
  if (answer.kind == SocketOwner::Kind::Unavailable) answer = socket_table_owner(peer, ours);
  if (answer.kind != SocketOwner::Kind::Found) return std::nullopt;
  return answer.uid;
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

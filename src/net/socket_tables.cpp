/*
 * Finds which user owns a socket by searching the text of the kernel's tables.
 * socket_table_owners() writes each pair in the tables' hex form, reads the tables whole, and has
 * owners_in_socket_table() match the lines against a hash index, so the text is walked once
 * however many sockets are asked for. The findings of both tables are then merged by socket, and
 * two different owners for one socket cancel to no answer. The single-socket functions run the
 * same search with a list of one.
 */
#include "net/socket_tables.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace trovik::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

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
  // Nineteen digits stay below 2^64, so the sum cannot overflow a 64-bit unsigned long; a longer
  // number is refused, not wrapped.
  if (s.empty() || s.size() > 19) return std::nullopt;
  unsigned long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  return v;
}

}  // namespace

std::string socket_table_address(const tcp::endpoint& at, bool v6_table) {
  std::string hex;
  auto address = at.address();
  if (v6_table) {
    auto v6 = address.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()) : address.to_v6();
    auto bytes = v6.to_bytes();
    hex = hex_words(bytes.data(), bytes.size());
  } else {
    // An IPv6 address has no form in the tcp table, and the empty string matches no line there.
    if (!address.is_v4()) return "";
    auto bytes = address.to_v4().to_bytes();
    hex = hex_words(bytes.data(), bytes.size());
  }
  char port[6];
  std::snprintf(port, sizeof port, "%04X", static_cast<unsigned>(at.port()));
  return hex + ":" + port;
}

std::vector<std::optional<uid_t>> owners_in_socket_table(std::string_view table, const std::vector<TableEntry>& wanted) {
  // A multimap, since the same pair may be asked for twice and each asking has its own index in
  // the result. Both sides are brought to upper case, and the blank between the addresses cannot
  // occur inside a field.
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
    // A connection in TIME_WAIT is printed with uid 0 and inode 0; if it counted, root would be
    // named as its owner.
    if (!uid || !inode || *inode == 0) continue;
    for (auto it = first; it != last; ++it) {
      auto i = it->second;
      // A conflict is final: with uids 1000, 1001 and 1000 on three lines, the third would
      // otherwise fill the emptied entry again.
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
    // A negative count is ruled out before the cast, which would turn it into a huge size. A table
    // over the limit is dropped whole, since a cut one would miss sockets.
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
    // An IPv4 connection on a dual-stack socket is listed in tcp6 in mapped form, so IPv4 pairs
    // are looked for there too. This list therefore shares the index of `sockets`, while the tcp
    // list skips some and needs of_tcp.
    in_tcp6.push_back({socket_table_address(local, true), socket_table_address(remote, true)});
    if (!local.address().is_v4()) continue;
    in_tcp.push_back({socket_table_address(local, false), socket_table_address(remote, false)});
    of_tcp.push_back(i);
  }
  std::vector<std::optional<uid_t>> owner(sockets.size());
  std::vector<bool> conflict(sockets.size());
  auto take = [&](std::size_t i, std::optional<uid_t> uid) {
    if (!uid) return;
    // After a conflict `owner` still holds a uid, so `conflict` has to be tested before it is
    // used.
    if (owner[i] && *owner[i] != *uid) conflict[i] = true;
    owner[i] = uid;
  };
  bool read_any = false;
  // With no IPv4 socket to look for, the tcp table is not opened, and tcp6 alone decides whether
  // the answer is unavailable.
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
      answers[i] = SocketOwner::unavailable("/proc/net/tcp and tcp6 cannot be read");
    else if (owner[i] && !conflict[i])
      answers[i] = SocketOwner::found(*owner[i]);
  }
  return answers;
}

SocketOwner socket_table_owner(const tcp::endpoint& local, const tcp::endpoint& remote) {
  return socket_table_owners({{local, remote}}).front();
}

}  // namespace trovik::net

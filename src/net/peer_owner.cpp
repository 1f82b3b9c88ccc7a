#include "net/peer_owner.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace trovik::net {
namespace {

namespace asio = boost::asio;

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

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

bool same_hex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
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

std::string read_table(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string socket_table_address(const asio::ip::tcp::endpoint& at, bool v6_table) {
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

std::optional<uid_t> owner_in_socket_table(std::string_view table, std::string_view local, std::string_view remote) {
  std::optional<uid_t> owner;
  while (!table.empty()) {
    auto end = table.find('\n');
    auto line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    // sl, local, remote, st, queues, timer, retransmits, uid, timeout, inode
    auto f = fields_of(line);
    if (f.size() < 10 || !same_hex(f[1], local) || !same_hex(f[2], remote)) continue;
    auto uid = decimal(f[7]);
    auto inode = decimal(f[9]);
    if (!uid || !inode || *inode == 0) continue;
    if (owner && *owner != static_cast<uid_t>(*uid)) return std::nullopt;
    owner = static_cast<uid_t>(*uid);
  }
  return owner;
}

std::optional<uid_t> loopback_peer_owner(const asio::ip::tcp::endpoint& ours, const asio::ip::tcp::endpoint& peer) {
  std::optional<uid_t> owner;
  for (bool v6 : {false, true}) {
    auto local = socket_table_address(peer, v6), remote = socket_table_address(ours, v6);
    if (local.empty() || remote.empty()) continue;
    auto found = owner_in_socket_table(read_table(v6 ? "/proc/net/tcp6" : "/proc/net/tcp"), local, remote);
    if (!found) continue;
    if (owner && *owner != *found) return std::nullopt;
    owner = found;
  }
  return owner;
}

}  // namespace trovik::net

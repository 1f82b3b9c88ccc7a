// What looking up a connection's owner adds to each accept: a loopback
// connection made, accepted and closed, with the owner of its peer asked of
// the kernel's socket diagnostics (and, for the fallback, read from the
// socket tables) beside the same without the lookup, blocks of each taken in
// turn, with a thousand other connections open as during a flood.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "net/peer_owner.hpp"
#include "net/socket_tables.hpp"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kOpen = 1000;

// Microseconds per accepted connection over `count` of them.
double per_accept(tcp::acceptor& listener, int count, const std::function<void(const tcp::socket&)>& look) {
  auto& io = static_cast<asio::io_context&>(listener.get_executor().context());
  auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) {
    tcp::socket client(io);
    client.connect(listener.local_endpoint());
    tcp::socket accepted = listener.accept();
    look(accepted);
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / count;
}

}  // namespace

int main() {
  asio::io_context io;
  tcp::acceptor listener(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  std::vector<tcp::socket> open;
  for (int i = 0; i < kOpen; ++i) {
    open.emplace_back(io);
    open.back().connect(listener.local_endpoint());
    open.push_back(listener.accept());
  }
  auto nothing = [](const tcp::socket&) {};
  auto by_diag = [](const tcp::socket& s) {
    if (trovik::net::sock_diag_peer_owner(s.local_endpoint(), s.remote_endpoint()).kind !=
        trovik::net::SocketOwner::Kind::Found)
      std::printf("socket diagnostics did not find a live peer\n");
  };
  auto by_tables = [](const tcp::socket& s) { trovik::net::socket_table_owner(s.remote_endpoint(), s.local_endpoint()); };

  std::vector<double> bare, diag, tables, bare_few;
  per_accept(listener, 500, by_diag);  // warm
  for (int round = 0; round < 10; ++round) {
    bare.push_back(per_accept(listener, 1000, nothing));
    diag.push_back(per_accept(listener, 1000, by_diag));
    bare_few.push_back(per_accept(listener, 5, nothing));
    tables.push_back(per_accept(listener, 5, by_tables));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  double b = median(bare), d = median(diag), bf = median(bare_few), t = median(tables);
  std::printf("owner lookup at accept (socket diagnostics), %d other connections open: ours %.1f us a connection, "
              "accept alone %.1f us, ratio %.2f (the lookup itself %.1f us)\n",
              kOpen, d, b, d / b, d - b);
  std::printf("  the fallback, both socket tables read: %.0f us a connection, ratio %.1f to the accept alone\n", t,
              t / bf);
}

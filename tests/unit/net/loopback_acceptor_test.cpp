// The shared loopback acceptor: the first free port, close-on-exec for the
// listener and every connection, and an end once it is closed.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <future>

#include "net/loopback_acceptor.hpp"
#include "runtime/runtime.hpp"

namespace trovik::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Checks that opening a loopback listener from a list of ports settles on the first one that can
// be bound, and that accept_loop hands sockets to its handler until the acceptor closes. Both
// tests read the descriptor flag through close_on_exec, one on the listener and one on an accepted
// connection. The second test gives accept_loop a strand, posts the close to that same strand, and
// uses promises to bring the results back to the test thread.
bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// A port held bound but not listening, so that no other test's socket is
// given it meanwhile; a listener with address reuse may still bind it.
tcp::socket held_free_port() {
  tcp::socket held(runtime::io());
  held.open(tcp::v4());
  // Must come before bind: Linux lets a second socket bind the same port only if both carry this
  // option and neither is listening.
  held.set_option(tcp::acceptor::reuse_address(true));
  held.bind({asio::ip::address_v4::loopback(), 0});
  return held;
}

TEST(LoopbackAcceptor, TakesTheFirstPortThatBinds) {
  // This constructor also listens, so a later bind to the port fails even with address reuse.
  tcp::acceptor busy(runtime::io(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const std::uint16_t taken = busy.local_endpoint().port();
  tcp::socket holder = held_free_port();
  const std::uint16_t open = holder.local_endpoint().port();
  struct Case {
    const char* what;
    std::vector<std::uint16_t> ports;
    std::optional<std::uint16_t> bound;
  } cases[] = {
      {"a free port first", {open, taken}, open},
      {"a taken port skipped", {taken, open}, open},
      {"none free", {taken, taken}, std::nullopt},
  };
  for (const auto& c : cases) {
    tcp::acceptor a(runtime::io());
    boost::system::error_code ec;
    EXPECT_EQ(open_loopback_acceptor(a, c.ports, ec), c.bound) << c.what;
    EXPECT_EQ(a.is_open(), c.bound.has_value()) << c.what;
    if (c.bound) {
      EXPECT_TRUE(close_on_exec(a.native_handle())) << c.what;
      EXPECT_EQ(a.local_endpoint().address(), asio::ip::address_v4::loopback());
    } else {
      EXPECT_TRUE(ec) << c.what;
    }
  }
}

TEST(LoopbackAcceptor, HandsOverCloseOnExecConnectionsUntilClosed) {
  tcp::acceptor a(runtime::io());
  boost::system::error_code ec;
  // Port 0 lets the kernel choose, so the client must connect to the returned port.
  const std::uint16_t any[] = {0};
  auto port = open_loopback_acceptor(a, any, ec);
  ASSERT_TRUE(port);
  auto strand = asio::make_strand(runtime::io());
  std::promise<bool> accepted_flag;
  std::promise<void> stopped;
  int count = 0;
  accept_loop(
      a, strand,
      [&](tcp::socket s) {
        // A promise takes one value and throws on a second, so only the first connection reports.
        if (++count == 1) accepted_flag.set_value(close_on_exec(s.native_handle()));
      },
      [&] { stopped.set_value(); });
  tcp::socket client(runtime::io());
  client.connect({asio::ip::address_v4::loopback(), *port});
  auto flag = accepted_flag.get_future();
  ASSERT_EQ(flag.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(flag.get());
  // An acceptor must not be used from two threads at once, hence the post instead of a direct
  // close.
  asio::post(strand, [&] { a.close(); });
  EXPECT_EQ(stopped.get_future().wait_for(5s), std::future_status::ready) << "the loop ends with its listener";
}

}  // namespace
}  // namespace trovik::net

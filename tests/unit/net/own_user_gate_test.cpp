// Only this user's programs reach a listener behind the gate: another
// user's connections are closed at accept, before they take a place, however
// fast they come back, and the log says so once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/other_user.hpp"
#include "net/loopback_acceptor.hpp"
#include "net/own_user_gate.hpp"
#include "net/unproven_connections.hpp"
#include "runtime/runtime.hpp"

namespace trovik::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A listener whose connections wait among four places, the oldest closed for
// a newcomer, as our listeners' unproven ones do.
struct GatedListener {
  tcp::acceptor acceptor{runtime::io()};
  std::uint16_t port = 0;
  UnprovenConnections places{4};
  std::mutex mutex;
  std::vector<std::shared_ptr<tcp::socket>> served;
  std::vector<std::unique_ptr<UnprovenConnections::Place>> held;
  std::atomic<int> evicted{0};

  GatedListener() {
    boost::system::error_code ec;
    const std::uint16_t any[] = {0};
    port = *open_loopback_acceptor(acceptor, any, ec);
    auto strand = asio::make_strand(runtime::io());
    accept_loop(acceptor, strand, own_user_only("test", strand, [this](tcp::socket s) {
                  std::lock_guard lock(mutex);
                  served.push_back(std::make_shared<tcp::socket>(std::move(s)));
                  held.push_back(places.admit([this] { ++evicted; }));
                }));
  }
  ~GatedListener() {
    asio::post(acceptor.get_executor(), [this] { acceptor.close(); });
    std::this_thread::sleep_for(50ms);
  }
  std::size_t served_count() {
    std::lock_guard lock(mutex);
    return served.size();
  }
  bool wait_served(std::size_t n) {
    for (int i = 0; i < 300 && served_count() < n; ++i) std::this_thread::sleep_for(10ms);
    return served_count() >= n;
  }
};

TEST(OwnUserGate, OurOwnProgramsConnectionIsServed) {
  GatedListener listener;
  int fd = testing::connect_loopback(listener.port);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(listener.wait_served(1));
  ::close(fd);
}

TEST(OwnUserGate, AnotherUsersReconnectingFloodTakesNoPlaceAndIsLoggedOnce) {
  TROVIK_SKIP_UNLESS_OTHER_USER();
  GatedListener listener;
  int honest = testing::connect_loopback(listener.port);
  ASSERT_TRUE(listener.wait_served(1));
  ::testing::internal::CaptureStderr();
  // Two hundred connections one after another, each waiting for its end:
  // the exit status counts those that got a byte or were not closed in time.
  pid_t flood = testing::fork_as_other_user([port = listener.port] {
    int unclosed = 0;
    for (int i = 0; i < 200; ++i) {
      int fd = testing::connect_loopback(port);
      if (fd < 0) return 255;
      timeval limit{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      char c;
      ssize_t n = ::recv(fd, &c, 1, 0);
      if (n > 0 || (n < 0 && errno != ECONNRESET)) ++unclosed;
      ::close(fd);
    }
    return std::min(unclosed, 254);
  });
  EXPECT_EQ(testing::wait_exit_status(flood), 0) << "every connection closed at once, unanswered";
  std::this_thread::sleep_for(100ms);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(listener.served_count(), 1u) << "none of them reached the listener";
  EXPECT_EQ(listener.evicted.load(), 0) << "the honest connection kept its place";
  EXPECT_EQ(log, "[test] a program of another user (uid " + std::to_string(testing::kOtherUid) + ") was refused\n");
  ::close(honest);
}

// A port we could not have: said when another user's program holds it,
// not when one of our own does.
TEST(OwnUserGate, APortHeldByAnotherUsersProgramIsSaid) {
  tcp::acceptor ours(runtime::io(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(say_if_held_by_other_user("test", ours.local_endpoint().port(), 1, "a client"), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  TROVIK_SKIP_UNLESS_OTHER_USER();
  testing::OtherUsersListener theirs;
  ASSERT_NE(theirs.port(), 0);
  const std::uint16_t held = theirs.port();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(say_if_held_by_other_user("test", held, 47831, "an agent"), testing::kOtherUid);
  auto p = std::to_string(held);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[test] port " + p + " is held by a program of another user (uid " + std::to_string(testing::kOtherUid) +
                "): listening on 47831 instead; an agent that tries " + p +
                " first may be talking to that program instead of Nolari Zuvavez\n");
}

}  // namespace
}  // namespace trovik::net

// Whose program is at the other end of a loopback connection, read from the
// kernel's socket tables: a fixture of the table's text, then real sockets,
// one of them made by a child running as another user.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>

#include "common/other_user.hpp"
#include "net/peer_owner.hpp"
#include "runtime/runtime.hpp"

namespace trovik::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

TEST(PeerOwner, TheLiveEntryOfThePeersSocketTells) {
  const std::string header =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  auto line = [](const char* local, const char* remote, const char* uid, const char* inode) {
    return std::string("   1: ") + local + " " + remote + " 01 00000000:00000000 00:00000000 00000000  " + uid +
           "        0 " + inode + " 1 0000000000000000 20 4 30 10 -1\n";
  };
  const char* peer = "0100007F:9C40";
  const char* ours = "0100007F:22D5";
  struct Case {
    const char* what;
    std::string table;
    std::optional<uid_t> owner;
  } cases[] = {
      {"the peer's socket", header + line(ours, peer, "1000", "501") + line(peer, ours, "1000", "502"), 1000},
      {"another user's", header + line(peer, ours, "65534", "503"), 65534},
      {"only our own end", header + line(ours, peer, "1000", "501"), std::nullopt},
      {"a peer that has closed", header + line(peer, ours, "0", "0"), std::nullopt},
      {"two owners for one address", header + line(peer, ours, "1000", "7") + line(peer, ours, "65534", "8"),
       std::nullopt},
      {"lower-case digits", header + line("0100007f:9c40", ours, "42", "9"), 42},
      {"a short line", header + "   1: 0100007F:9C40 0100007F:22D5 01\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(owner_in_socket_table(c.table, peer, ours), c.owner) << c.what;
}

// Plain system calls only: a forked child runs it too.
int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}

struct Accepted {
  tcp::acceptor listener{runtime::io(), tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  std::uint16_t port = listener.local_endpoint().port();
  std::optional<uid_t> owner_of_next() {
    tcp::socket s = listener.accept();
    return loopback_peer_owner(s.local_endpoint(), s.remote_endpoint());
  }
  int connect_here() { return connect_to(port); }
};

TEST(PeerOwner, ARealConnectionOfOurOwnAndOneAlreadyClosed) {
  Accepted at;
  int open = at.connect_here();
  EXPECT_EQ(at.owner_of_next(), ::geteuid());
  ::close(open);
  ::close(at.connect_here());
  EXPECT_EQ(at.owner_of_next(), std::nullopt) << "a closed peer's remains name no owner";
}

TEST(PeerOwner, AConnectionFromAnotherUser) {
  TROVIK_SKIP_UNLESS_OTHER_USER();
  Accepted at;
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  pid_t child = testing::fork_as_other_user([&] {
    int fd = connect_to(at.port);
    if (fd < 0) return 3;
    char wait_for_parent;
    ::close(hold[1]);
    (void)::read(hold[0], &wait_for_parent, 1);
    ::close(fd);
    return 0;
  });
  ::close(hold[0]);
  EXPECT_EQ(at.owner_of_next(), testing::kOtherUid);
  ::close(hold[1]);
  EXPECT_EQ(testing::wait_exit_status(child), 0);
}

}  // namespace
}  // namespace trovik::net

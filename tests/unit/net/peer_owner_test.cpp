// Whose program is at the other end of a loopback connection, or listens on
// a loopback port: a fixture of the socket table's text, then real sockets
// asked of the kernel's socket diagnostics and read from its tables, some
// of them made by a child running as another user.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>

#include "common/other_user.hpp"
#include "net/peer_owner.hpp"
#include "net/socket_tables.hpp"
#include "runtime/runtime.hpp"

namespace trovik::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Checks how the uid behind a loopback socket is found, first from text in the format of the
// kernel's socket table, then from live connections and listeners. For a live connection, Accepted
// takes it from the listener, reads both ends and puts the same question to each entry of kWays,
// so both ways are held to the same answers. Cases that need another user come after a skip check
// and use a process running under a different uid.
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
  // The row wanted has the peer as its local address; the row with the ends swapped is our own
  // socket and must not count. Rows that disagree on the uid give no owner instead of the first
  // one found.
  for (const auto& c : cases) EXPECT_EQ(owner_in_socket_table(c.table, peer, ours), c.owner) << c.what;
}

// The two ways of looking, each given the connection's ends.
struct Way {
  const char* name;
  SocketOwner (*peer_owner)(const tcp::endpoint& ours, const tcp::endpoint& peer);
};
// The lambda swaps the ends, because socket_table_owner takes the socket whose owner is wanted
// first. It captures nothing, so it converts to the plain function pointer in Way.
const Way kWays[] = {
    {"socket diagnostics", sock_diag_peer_owner},
    {"socket tables", [](const tcp::endpoint& ours, const tcp::endpoint& peer) { return socket_table_owner(peer, ours); }},
};

// The kind decides before the uid is read, since 0 is a real uid, root's, and cannot stand for "no
// owner".
std::optional<uid_t> owner_of(const SocketOwner& answer) {
  if (answer.kind == SocketOwner::Kind::Found) return answer.uid;
  return std::nullopt;
}

struct Accepted {
  tcp::acceptor listener{runtime::io(), tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  // Members are initialised in the order they are declared, so this must stay below listener.
  std::uint16_t port = listener.local_endpoint().port();
  std::vector<tcp::socket> taken;
  // The next connection, kept open; then each way's answer for it.
  std::vector<SocketOwner> answers_for_next() {
    taken.push_back(listener.accept());
    // An orderly close by the peer leaves its address readable on the accepted socket, so a
    // connection that has already ended can be asked about too.
    auto ours = taken.back().local_endpoint(), peer = taken.back().remote_endpoint();
    std::vector<SocketOwner> answers;
    for (const auto& way : kWays) answers.push_back(way.peer_owner(ours, peer));
    return answers;
  }
  int connect_here() { return testing::connect_loopback(port); }
};

TEST(PeerOwner, ARealConnectionOfOurOwnOneAlreadyClosedAndOneFromAnIpv6Socket) {
  Accepted at;
  int open = at.connect_here();
  auto own = at.answers_for_next();
  ::close(open);
  ::close(at.connect_here());
  // The kernel completes the connection in the listener's backlog, so the client had connected and
  // closed before this accept took it.
  auto closed = at.answers_for_next();
  // A dual-stack client reaches 127.0.0.1 through its mapped address.
  int v6 = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(at.port);
  ASSERT_EQ(::inet_pton(AF_INET6, "::ffff:127.0.0.1", &a.sin6_addr), 1);
  ASSERT_EQ(::connect(v6, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  auto mapped = at.answers_for_next();
  for (std::size_t w = 0; w < std::size(kWays); ++w) {
    EXPECT_EQ(owner_of(own[w]), ::geteuid()) << kWays[w].name;
    EXPECT_EQ(closed[w].kind, SocketOwner::Kind::None) << kWays[w].name << ": a closed peer's remains name no owner";
    EXPECT_EQ(owner_of(mapped[w]), ::geteuid()) << kWays[w].name << ": an IPv6 socket";
  }
  ::close(v6);
}

TEST(PeerOwner, AConnectionFromAnotherUser) {
  TROVIK_SKIP_UNLESS_OTHER_USER();
  Accepted at;
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  pid_t child = testing::fork_as_other_user([&] {
    int fd = testing::connect_loopback(at.port);
    if (fd < 0) return 3;
    // The child keeps its socket open by blocking in this read until the parent closes the pipe.
    // It first closes its own copy of the write end, or the read would never see the end of the
    // pipe.
    char wait_for_parent;
    ::close(hold[1]);
    (void)::read(hold[0], &wait_for_parent, 1);
    ::close(fd);
    return 0;
  });
  ::close(hold[0]);
  // The answers must be in before the parent closes the pipe below, since the child then closes
  // its socket and there may be no owner left to find.
  auto answers = at.answers_for_next();
  for (std::size_t w = 0; w < std::size(kWays); ++w) EXPECT_EQ(owner_of(answers[w]), testing::kOtherUid) << kWays[w].name;
  ::close(hold[1]);
  EXPECT_EQ(testing::wait_exit_status(child), 0);
}

// Whoever listens on a port we could not bind: our own listener, another
// user's, and nobody.
TEST(PeerOwner, TheOwnerOfAListenerOnALoopbackPort) {
  tcp::acceptor own(runtime::io(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  EXPECT_EQ(loopback_listener_owner(own.local_endpoint().port()), ::geteuid());
  tcp::acceptor everywhere(runtime::io(), tcp::endpoint(asio::ip::address_v6::any(), 0));
  EXPECT_EQ(loopback_listener_owner(everywhere.local_endpoint().port()), ::geteuid()) << "a dual-stack listener";
  // Read before the close, as a closed acceptor has no local endpoint to give.
  std::uint16_t unused = own.local_endpoint().port();
  own.close();
  EXPECT_EQ(loopback_listener_owner(unused), std::nullopt);

  // Placed here so that the checks above still run where no other user is available.
  TROVIK_SKIP_UNLESS_OTHER_USER();
  testing::OtherUsersListener theirs;
  ASSERT_NE(theirs.port(), 0);
  EXPECT_EQ(loopback_listener_owner(theirs.port()), testing::kOtherUid);
}

}  // namespace
}  // namespace trovik::net

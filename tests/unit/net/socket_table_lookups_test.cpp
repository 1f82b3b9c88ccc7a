// The socket tables read for many connections at once: one read at a time,
// answering everyone who asked before it began, and a bound on how many wait.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "net/socket_table_lookups.hpp"

namespace trovik::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

tcp::endpoint at(std::uint16_t port) { return {asio::ip::address_v4::loopback(), port}; }

struct Tables {
  std::vector<std::size_t> reads;             // how many connections each read answered
  std::vector<std::function<void()>> queued;  // the blocking pool, run by hand
  SocketTableLookups lookups{3,
                             [this](const std::vector<SocketPair>& sockets) {
                               reads.push_back(sockets.size());
                               std::vector<SocketOwner> owners;
                               for (const auto& [peer, ours] : sockets)
                                 owners.push_back({SocketOwner::Kind::Found, uid_t(peer.port()), {}});
                               return owners;
                             },
                             [this](std::function<void()> task) { queued.push_back(std::move(task)); }};
  void run_queued() {
    auto tasks = std::move(queued);
    queued.clear();
    for (auto& t : tasks) t();
  }
};

TEST(SocketTableLookups, OneReadAnswersEveryoneWhoAskedBeforeItAndTheRestWaitForTheNext) {
  Tables t;
  std::vector<std::pair<int, SocketOwner::Kind>> answered;  // peer port, kind
  auto ask = [&](std::uint16_t peer) {
    t.lookups.look_up(at(80), at(peer), [&answered, peer](SocketOwner o) {
      answered.emplace_back(peer, o.kind);
      EXPECT_TRUE(o.kind != SocketOwner::Kind::Found || o.uid == peer) << "each gets its own socket's owner";
    });
  };
  ask(1001);
  ask(1002);
  ask(1003);
  ask(1004);  // past three waiting: no owner, at once
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0], std::make_pair(1004, SocketOwner::Kind::None));
  EXPECT_EQ(t.queued.size(), 1u) << "one read for all of them";
  t.run_queued();
  EXPECT_EQ(t.reads, std::vector<std::size_t>{3});
  EXPECT_EQ(answered.size(), 4u);

  // While a read runs, newcomers wait for the one after it.
  t.lookups.look_up(at(80), at(2001), [&](SocketOwner) {
    ask(2002);
    ask(2003);
    EXPECT_TRUE(t.queued.empty()) << "no second read beside the first";
  });
  t.run_queued();
  t.run_queued();
  EXPECT_EQ(t.reads, (std::vector<std::size_t>{3, 1, 2}));
  EXPECT_EQ(answered.size(), 6u);
  EXPECT_TRUE(t.queued.empty()) << "nothing left waiting, nothing read";
}

}  // namespace
}  // namespace trovik::net

// The cap on connections that have not proved themselves: past it the oldest
// one that is not spared is closed, never the newcomer.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "net/unproven_connections.hpp"

namespace trovik::net {
namespace {

// Takes a set with three places through a run of admissions, where each step builds on the places
// and closures left by the steps before, so their order matters. The Place handle returned by
// admit holds the spot, and resetting it frees the spot without calling the close callback. The
// connection's number doubles as the tag that the spared check sees.
TEST(UnprovenConnections, ThePlaceOfTheOldestGoesToTheNewcomer) {
  std::vector<std::string> closed;
  std::set<std::uint64_t> spared;
  UnprovenConnections set(3, [&](std::uint64_t tag) { return spared.count(tag) > 0; });
  std::vector<std::unique_ptr<UnprovenConnections::Place>> places(8);
  auto admit = [&](int i) {
    places[i] = set.admit([&closed, i] { closed.push_back("c" + std::to_string(i)); }, i);
    return places[i] != nullptr;
  };
  struct Step {
    const char* what;
    std::function<void()> before;
    int admitted;
    bool placed;
    std::vector<std::string> closed;
  } steps[] = {
      {"room for three", [] {}, 0, true, {}},
      {"", [] {}, 1, true, {}},
      {"", [] {}, 2, true, {}},
      {"the fourth closes the oldest", [] {}, 3, true, {"c0"}},
      {"one that proved itself leaves room", [&] { places[1].reset(); }, 4, true, {"c0"}},
      {"the oldest spared one is passed over", [&] { spared = {2}; }, 5, true, {"c0", "c3"}},
      {"when every place is spared the newcomer gets none", [&] { spared = {2, 4, 5}; }, 6, false, {"c0", "c3"}},
  };
  // Before 5 arrives the set holds 2, 3 and 4; with 2 spared, 3 is closed. That leaves 2, 4 and 5,
  // all spared, so 6 gets a null handle.
  for (const auto& s : steps) {
    s.before();
    EXPECT_EQ(admit(s.admitted), s.placed) << s.what;
    EXPECT_EQ(closed, s.closed) << s.what;
    EXPECT_LE(set.size(), 3u) << s.what;
  }
  places.clear();
  EXPECT_EQ(set.size(), 0u) << "dropped handles leave the set";
}

}  // namespace
}  // namespace trovik::net

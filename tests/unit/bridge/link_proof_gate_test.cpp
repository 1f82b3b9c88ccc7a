// Which account-link proofs reach the backend, step by step on a fake clock:
// a budget for each connection, one shared by the connections not linked,
// and a few checks at once in all, the rest waiting their turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/link_proof_gate.hpp"

namespace trovik::bridge {
namespace {

using namespace std::chrono_literals;
using Admission = LinkProofGate::Admission;

TEST(LinkProofGate, EachConnectionHasABudgetOfItsOwn) {
  LinkProofGate gate({.per_connection = 2, .window = 60s, .in_flight = 4});
  const auto start = LinkProofGate::Clock::now();
  struct Step {
    const char* what;
    std::uint64_t connection;
    std::chrono::seconds at;
    bool end_first;  // the connection's check before ends first
    Admission admission;
  } steps[] = {
      {"a first proof", 1, 0s, false, Admission::RunNow},
      {"the same connection while it is checked", 1, 1s, false, Admission::Refused},
      {"the second of the minute", 1, 2s, true, Admission::RunNow},
      {"a third inside the minute", 1, 3s, true, Admission::Refused},
      {"junk spends nothing of another connection's", 2, 4s, false, Admission::RunNow},
      {"a minute after the first", 1, 60s, false, Admission::RunNow},
  };
  for (const auto& s : steps) {
    if (s.end_first) gate.end(s.connection);
    EXPECT_EQ(gate.admit(s.connection, start + s.at, [] {}), s.admission) << s.what;
  }
}

TEST(LinkProofGate, AtMostFourAtOnceAndTheRestInTurn) {
  LinkProofGate gate({.per_connection = 2, .window = 60s, .in_flight = 4});
  const auto now = LinkProofGate::Clock::now();
  std::vector<std::string> ran;
  auto check = [&](std::uint64_t c) { return [&ran, c] { ran.push_back("c" + std::to_string(c)); }; };
  for (std::uint64_t c = 1; c <= 4; ++c) EXPECT_EQ(gate.admit(c, now, check(c)), Admission::RunNow) << c;
  for (std::uint64_t c = 5; c <= 7; ++c) EXPECT_EQ(gate.admit(c, now, check(c)), Admission::Queued) << c;
  EXPECT_TRUE(gate.is_checking(6)) << "a waiting proof counts as being checked";
  gate.forget(6);  // closed while it waited
  EXPECT_FALSE(gate.is_checking(6));
  for (std::uint64_t c = 1; c <= 3; ++c)
    if (auto next = gate.end(c)) (*next)();
  EXPECT_EQ(ran, (std::vector<std::string>{"c5", "c7"})) << "in order, the closed one dropped";
  EXPECT_FALSE(gate.is_checking(1));
  // Three left in flight (4, 5, 7): one more runs at once, then the ceiling holds again.
  EXPECT_EQ(gate.admit(8, now, check(8)), Admission::RunNow);
  EXPECT_EQ(gate.admit(9, now, check(9)), Admission::Queued);
}

// A client that reconnects gets a fresh budget of its own each time, but
// not of the one the connections not linked share.
TEST(LinkProofGate, TheConnectionsNotLinkedShareOneBudgetAMinute) {
  LinkProofGate gate({.per_connection = 2, .window = 60s, .in_flight = 100, .unlinked = 16});
  const auto start = LinkProofGate::Clock::now();
  std::size_t run = 0;
  std::uint64_t connection = 0;
  for (int second = 0; second < 20; ++second)
    for (int i = 0; i < 50; ++i) {
      ++connection;
      if (gate.admit(connection, start + std::chrono::seconds(second), [] {}) == Admission::RunNow) ++run;
      gate.end(connection);
      gate.forget(connection);  // closed, to come back as a new one
    }
  EXPECT_EQ(run, 16u);
  EXPECT_EQ(gate.admit(++connection, start + 20s, [] {}), Admission::OverBudget);
  EXPECT_EQ(gate.admit(++connection, start + 20s, [] {}, true), Admission::RunNow) << "a linked connection's proof";
  EXPECT_EQ(gate.admit(++connection, start + 60s, [] {}), Admission::RunNow) << "a minute after the first";
  // An over-budget proof spends nothing of the connection's own budget.
  LinkProofGate tight({.per_connection = 1, .window = 60s, .in_flight = 4, .unlinked = 1});
  EXPECT_EQ(tight.admit(1, start, [] {}), Admission::RunNow);
  EXPECT_EQ(tight.admit(2, start, [] {}), Admission::OverBudget);
  EXPECT_EQ(tight.admit(2, start + 60s, [] {}), Admission::RunNow);
}

}  // namespace
}  // namespace trovik::bridge

// Which account-link proofs reach the backend, step by step on a fake clock.
#include <gtest/gtest.h>

#include "bridge/link_proof_gate.hpp"

namespace trovik::bridge {
namespace {

using namespace std::chrono_literals;

TEST(LinkProofGate, OneAtATimePerConnectionAndFiveAMinuteInAll) {
  struct Step {
    const char* what;
    std::uint64_t connection;
    std::chrono::seconds at;
    bool end_first;  // the connection's previous verification ends before this proof
    bool passes;
  };
  const Step steps[] = {
      {"a first proof", 1, 0s, false, true},
      {"the same connection while it is verified", 1, 1s, false, false},
      {"the same connection once that ended", 1, 2s, true, true},
      {"another connection meanwhile", 2, 3s, false, true},
      {"a third", 3, 4s, false, true},
      {"the fifth in the minute", 4, 5s, false, true},
      {"the sixth in the minute", 5, 6s, false, false},
      {"still inside the first proof's minute", 5, 59s, false, false},
      {"the first proof's minute is over", 5, 60s, false, true},
      {"the second has not left the window yet", 6, 61s, false, false},
  };
  LinkProofGate gate(5, 60s);
  const auto start = LinkProofGate::Clock::now();
  for (const auto& s : steps) {
    if (s.end_first) gate.end(s.connection);
    EXPECT_EQ(gate.try_begin(s.connection, start + s.at), s.passes) << s.what;
  }
}

}  // namespace
}  // namespace trovik::bridge

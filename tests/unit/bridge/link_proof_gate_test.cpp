// Which account-link proofs reach the backend, step by step on a fake clock.
#include <gtest/gtest.h>

#include "bridge/link_proof_gate.hpp"

namespace trovik::bridge {
namespace {

using namespace std::chrono_literals;

TEST(LinkProofGate, OneProofAtATimePerConnection) {
  LinkProofGate gate(5, 60s);
  struct Step {
    const char* what;
    std::uint64_t connection;
    bool end_first;  // the connection's previous check ends before this proof
    bool passes;
  } steps[] = {
      {"a first proof", 1, false, true},
      {"the same connection while it is checked", 1, false, false},
      {"another connection meanwhile", 2, false, true},
      {"the first connection once its check ended", 1, true, true},
  };
  for (const auto& s : steps) {
    if (s.end_first) gate.end(s.connection);
    EXPECT_EQ(gate.try_begin(s.connection), s.passes) << s.what;
  }
}

TEST(LinkProofGate, FiveBackendChecksAMinuteInAll) {
  LinkProofGate gate(5, 60s);
  const auto start = LinkProofGate::Clock::now();
  struct Step {
    const char* what;
    std::chrono::seconds at;
    bool passes;
  } steps[] = {
      {"the first", 0s, true},      {"the second", 2s, true},  {"the third", 3s, true},
      {"the fourth", 4s, true},     {"the fifth", 5s, true},   {"the sixth in the minute", 6s, false},
      {"still inside the first's minute", 59s, false},         {"the first's minute is over", 60s, true},
      {"the second has not left the window yet", 61s, false},
  };
  for (const auto& s : steps) EXPECT_EQ(gate.try_spend(start + s.at), s.passes) << s.what;
}

}  // namespace
}  // namespace trovik::bridge

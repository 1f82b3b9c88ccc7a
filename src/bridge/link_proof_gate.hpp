#pragma once
// Which account-link proofs reach the backend. Each connection has a budget
// of its own (one proof at a time, a few a minute), so junk from other
// connections cannot starve the real browser's proof; only a few checks run
// at once across all connections, the rest waiting their turn in order; and
// the connections that are not linked share one budget a minute, so a
// client that reconnects for a fresh budget each time still costs the
// user's account only that many signed-in requests.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace trovik::bridge {

class LinkProofGate {
 public:
  using Clock = std::chrono::steady_clock;
  using Check = std::function<void()>;

  struct Limits {
    std::size_t per_connection = 2;  // in each window
    Clock::duration window = std::chrono::minutes(1);
    std::size_t in_flight = 4;  // across all connections
    std::size_t unlinked = 16;  // in each window, across the connections not linked
  };
  explicit LinkProofGate(Limits limits) : limits_(limits) {}

  enum class Admission {
    Refused,  // this connection's proof is already waiting or checked, or its budget is spent
    RunNow,   // run `check` now; call end() when it is over
    Queued,   // `check` is kept and handed out by the end() of a check before it
    OverBudget,  // the budget of the connections not linked is spent
  };
  Admission admit(std::uint64_t connection, Clock::time_point now, const Check& check, bool linked = false);
  // The connection's check is over; the next waiting check, when there is
  // one, takes its place and is to be run now.
  std::optional<Check> end(std::uint64_t connection);
  // Its proof waits or is being checked.
  bool is_checking(std::uint64_t connection);
  // The connection has closed: its budget goes, and a check still waiting is dropped.
  void forget(std::uint64_t connection);

 private:
  struct Budget {
    std::deque<Clock::time_point> admitted;  // inside the window, oldest first
    bool busy = false;
  };
  std::mutex mutex_;
  Limits limits_;
  std::map<std::uint64_t, Budget> budgets_;
  std::deque<Clock::time_point> unlinked_admitted_;  // inside the window, oldest first
  std::deque<std::pair<std::uint64_t, Check>> waiting_;
  std::size_t in_flight_ = 0;
};

// Two a minute for each connection, four at once for the whole process,
// sixteen a minute from the connections not linked.
LinkProofGate& link_proof_gate();

}  // namespace trovik::bridge

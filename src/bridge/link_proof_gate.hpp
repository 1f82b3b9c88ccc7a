#pragma once
// Which account-link proofs may reach the backend: none from a connection
// while its previous one is still being verified, and at most a few a
// minute across all connections, so an unpaired page cannot make the app
// send signed-in requests as fast as it writes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>

namespace trovik::bridge {

class LinkProofGate {
 public:
  using Clock = std::chrono::steady_clock;

  LinkProofGate(std::size_t per_window, Clock::duration window) : per_window_(per_window), window_(window) {}

  // True when no proof of this connection is being verified; the connection
  // then counts as verifying until `end`.
  bool try_begin(std::uint64_t connection);
  void end(std::uint64_t connection);
  // True, and counted, when one more backend check fits in the window.
  bool try_spend(Clock::time_point now);

 private:
  std::mutex mutex_;
  std::size_t per_window_;
  Clock::duration window_;
  std::deque<Clock::time_point> started_;  // the verifications inside the window, oldest first
  std::set<std::uint64_t> verifying_;
};

// Five a minute, for the whole process.
LinkProofGate& link_proof_gate();

}  // namespace trovik::bridge

#include "bridge/link_proof_gate.hpp"

namespace trovik::bridge {

bool LinkProofGate::try_begin(std::uint64_t connection) {
  std::lock_guard lock(mutex_);
  return verifying_.insert(connection).second;
}

bool LinkProofGate::try_spend(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  while (!started_.empty() && now - started_.front() >= window_) started_.pop_front();
  if (started_.size() >= per_window_) return false;
  started_.push_back(now);
  return true;
}

void LinkProofGate::end(std::uint64_t connection) {
  std::lock_guard lock(mutex_);
  verifying_.erase(connection);
}

LinkProofGate& link_proof_gate() {
  static LinkProofGate gate(5, std::chrono::minutes(1));
  return gate;
}

}  // namespace trovik::bridge

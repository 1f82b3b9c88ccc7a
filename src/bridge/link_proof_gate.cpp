#include "bridge/link_proof_gate.hpp"

namespace trovik::bridge {

bool LinkProofGate::try_begin(std::uint64_t connection, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  while (!started_.empty() && now - started_.front() >= window_) started_.pop_front();
  if (verifying_.contains(connection) || started_.size() >= per_window_) return false;
  verifying_.insert(connection);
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

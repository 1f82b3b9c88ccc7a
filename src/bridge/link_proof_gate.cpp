#include "bridge/link_proof_gate.hpp"

namespace trovik::bridge {

namespace {

void drop_older(std::deque<LinkProofGate::Clock::time_point>& admitted, LinkProofGate::Clock::time_point now,
                LinkProofGate::Clock::duration window) {
  while (!admitted.empty() && now - admitted.front() >= window) admitted.pop_front();
}

}  // namespace

LinkProofGate::Admission LinkProofGate::admit(std::uint64_t connection, Clock::time_point now, const Check& check,
                                              bool linked) {
  std::lock_guard lock(mutex_);
  auto& budget = budgets_[connection];
  drop_older(budget.admitted, now, limits_.window);
  if (budget.busy || budget.admitted.size() >= limits_.per_connection) return Admission::Refused;
  if (!linked) {
    drop_older(unlinked_admitted_, now, limits_.window);
    if (unlinked_admitted_.size() >= limits_.unlinked) return Admission::OverBudget;
    unlinked_admitted_.push_back(now);
  }
  budget.admitted.push_back(now);
  budget.busy = true;
  if (in_flight_ < limits_.in_flight) {
    ++in_flight_;
    return Admission::RunNow;
  }
  waiting_.emplace_back(connection, check);
  return Admission::Queued;
}

std::optional<LinkProofGate::Check> LinkProofGate::end(std::uint64_t connection) {
  std::lock_guard lock(mutex_);
  if (auto it = budgets_.find(connection); it != budgets_.end()) it->second.busy = false;
  if (waiting_.empty()) {
    if (in_flight_ > 0) --in_flight_;
    return std::nullopt;
  }
  auto next = std::move(waiting_.front().second);
  waiting_.pop_front();
  return next;
}

bool LinkProofGate::is_checking(std::uint64_t connection) {
  std::lock_guard lock(mutex_);
  auto it = budgets_.find(connection);
  return it != budgets_.end() && it->second.busy;
}

void LinkProofGate::forget(std::uint64_t connection) {
  std::lock_guard lock(mutex_);
  budgets_.erase(connection);
  std::erase_if(waiting_, [connection](const auto& w) { return w.first == connection; });
}

LinkProofGate& link_proof_gate() {
  static LinkProofGate gate(LinkProofGate::Limits{});
  return gate;
}

}  // namespace trovik::bridge

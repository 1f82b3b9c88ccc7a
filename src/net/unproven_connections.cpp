/*
 * Keeps a capped set of connections ordered by age and, when a newcomer needs room, evicts the
 * oldest that is not spared. admit() records the close callback and returns a Place, whose
 * destructor removes the entry; both lock the shared State, which each Place keeps alive.
 */
#include "net/unproven_connections.hpp"

namespace trovik::net {

struct UnprovenConnections::State {
  struct Entry {
    std::function<void()> close;
    std::uint64_t tag;
  };
  std::size_t cap;
  std::function<bool(std::uint64_t)> spared;
  mutable std::mutex mutex;
  std::map<std::uint64_t, Entry> entries;  // by age: keys only grow
  std::uint64_t next_key = 1;
};

UnprovenConnections::Place::~Place() {
  std::lock_guard lock(state_->mutex);
  // An eviction may have removed the entry already; erasing then does nothing, as keys are not
  // reused.
  state_->entries.erase(key_);
}

UnprovenConnections::UnprovenConnections(std::size_t cap, std::function<bool(std::uint64_t)> spared)
    : state_(std::make_shared<State>()) {
  state_->cap = cap;
  state_->spared = std::move(spared);
}

std::unique_ptr<UnprovenConnections::Place> UnprovenConnections::admit(std::function<void()> close,
                                                                       std::uint64_t tag) {
  std::function<void()> evicted;
  std::uint64_t key = 0;
  {
    std::lock_guard lock(state_->mutex);
    auto& entries = state_->entries;
    if (entries.size() >= state_->cap) {
      auto oldest = entries.begin();
      while (oldest != entries.end() && state_->spared && state_->spared(oldest->second.tag)) ++oldest;
      // A cap of 0 ends here too, as the set is then empty, so nobody is admitted.
      if (oldest == entries.end()) return nullptr;
      evicted = std::move(oldest->second.close);
      entries.erase(oldest);
    }
    key = state_->next_key++;
    entries.emplace(key, State::Entry{std::move(close), tag});
  }
  // Called after the lock is released, because closing may drop the evicted connection's Place,
  // whose destructor locks the same mutex.
  if (evicted) evicted();
  return std::make_unique<Place>(state_, key);
}

std::size_t UnprovenConnections::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->entries.size();
}

}  // namespace trovik::net

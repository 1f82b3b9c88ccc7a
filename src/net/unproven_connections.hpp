#pragma once
// A listener's connections that have not yet shown they are a real client
// (a whole request head that passed its checks, a hello). Past the cap the
// oldest of them is closed to make room, never the newcomer: connections
// that only sit there or trickle cannot keep out an honest client, which
// sends its whole request at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace trovik::net {

class UnprovenConnections {
  struct State;

 public:
  // A connection's place; it leaves the set when the handle is dropped.
  class Place {
   public:
    Place(std::shared_ptr<State> state, std::uint64_t key) : state_(std::move(state)), key_(key) {}
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

   private:
    std::shared_ptr<State> state_;
    std::uint64_t key_;
  };

  // `spared(tag)`, when given, names connections that are passed over when
  // room is needed (one waiting on a check of ours, say); it is asked under
  // the set's lock.
  // Copies share one set.
  explicit UnprovenConnections(std::size_t cap, std::function<bool(std::uint64_t tag)> spared = {});

  // A place for a new connection. When the set is full the oldest place that
  // is not spared is taken from its connection and that connection's `close`
  // is called, on this thread and outside the set's lock: it must only start
  // the close, from any thread. Null, and nothing closed, when every place is
  // spared.
  std::unique_ptr<Place> admit(std::function<void()> close, std::uint64_t tag = 0);

  std::size_t size() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace trovik::net

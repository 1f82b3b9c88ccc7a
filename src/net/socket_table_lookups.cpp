/*
 * Batches owner look-ups so that one read of the socket tables answers many callers. look_up()
 * queues a pair with its callback and starts a pass unless one is under way; pass() takes the
 * whole queue, reads without holding the lock, answers, and schedules another pass if more have
 * come. `reading` stays set from that start until a pass finds the queue empty, which keeps passes
 * from overlapping.
 */
#include "net/socket_table_lookups.hpp"

#include <mutex>

#include "runtime/runtime.hpp"

namespace trovik::net {

struct SocketTableLookups::State : std::enable_shared_from_this<State> {
  std::size_t max_waiting;
  Read read;
  Run run;
  std::mutex mutex;
  std::vector<SocketPair> sockets;  // waiting, with their answers' callbacks
  std::vector<Done> done;
  bool reading = false;

  // One read for everyone waiting when it begins; whoever came meanwhile
  // waits for the next.
  void pass() {
    std::vector<SocketPair> batch;
    std::vector<Done> answer;
    {
      std::lock_guard lock(mutex);
      batch.swap(sockets);
      answer.swap(done);
    }
    auto owners = read(batch);
    owners.resize(batch.size());
    for (std::size_t i = 0; i < answer.size(); ++i) answer[i](std::move(owners[i]));
    std::lock_guard lock(mutex);
    // Tested under the lock that look_up() queues under, so a new request is either seen here or
    // finds `reading` false and starts a pass itself.
    if (sockets.empty())
      reading = false;
    else
      run([self = shared_from_this()] { self->pass(); });
  }
};

SocketTableLookups::SocketTableLookups(std::size_t max_waiting, Read read, Run run) : state_(std::make_shared<State>()) {
  state_->max_waiting = max_waiting;
  state_->read = std::move(read);
  state_->run = run ? std::move(run) : Run([](std::function<void()> task) { runtime::spawn_blocking(std::move(task)); });
}

void SocketTableLookups::look_up(const boost::asio::ip::tcp::endpoint& ours, const boost::asio::ip::tcp::endpoint& peer,
                                 Done done) {
  auto& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.sockets.size() < s.max_waiting) {
      // The peer goes first because the entry wanted is that of the peer's own socket, whose local
      // address is `peer`.
      s.sockets.emplace_back(peer, ours);
      s.done.push_back(std::move(done));
      if (s.reading) return;
      s.reading = true;
      done = nullptr;
    }
  }
  if (done) return done(SocketOwner{});
  s.run([state = state_] { state->pass(); });
}

SocketTableLookups& socket_table_lookups() {
  static SocketTableLookups lookups;
  return lookups;
}

}  // namespace trovik::net

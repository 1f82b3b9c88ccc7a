#pragma once
// A connection's queue of outgoing text messages. Any task may push; the
// connection's writer is the only reader and is woken on push. What waits
// behind the message being written is bounded: a peer that stops reading
// overflows the queue, which then closes, and the connection with it.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace trovik::bridge {

inline constexpr std::size_t kMaxQueuedBytes = 16 << 20;

class Outbox {
 public:
  explicit Outbox(std::size_t max_queued_bytes = kMaxQueuedBytes) : max_queued_(max_queued_bytes) {}

  // False when the queue is closed (its writer has ended, or it overflowed:
  // this message would take the bytes waiting past the bound; one message
  // alone, however large, always fits). Never blocks.
  bool push(std::string message);
  std::optional<std::string> pop();
  void close();
  bool overflowed();
  // Called after each push and at an overflow, outside the lock.
  void set_wake(std::function<void()> wake);

 private:
  std::mutex mutex_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  std::size_t max_queued_;
  bool closed_ = false;
  bool overflowed_ = false;
  std::function<void()> wake_;
};

}  // namespace trovik::bridge

#pragma once
// A connection's unbounded queue of outgoing text messages. Any task may
// push; the connection's writer is the only reader and is woken on push.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace trovik::bridge {

class Outbox {
 public:
  // False when the queue is closed (its writer has ended). Never blocks.
  bool push(std::string message);
  std::optional<std::string> pop();
  void close();
  // Called after each push, outside the lock.
  void set_wake(std::function<void()> wake);

 private:
  std::mutex mutex_;
  std::deque<std::string> queue_;
  bool closed_ = false;
  std::function<void()> wake_;
};

}  // namespace trovik::bridge

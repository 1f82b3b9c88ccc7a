#pragma once
// The chunks read from one terminal on their way to its batcher. The
// channel holds a few MiB at most: a full channel makes the reader wait, so
// a program that prints fast waits as it would behind any terminal.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace trovik::terminal {

class OutputChannel {
 public:
  explicit OutputChannel(std::size_t capacity) : capacity_(capacity) {}
  // Waits while the channel is full; false once the receiver has gone.
  bool send(std::string chunk);
  void close_sender();
  void close_receiver();

  enum class Got { Chunk, Timeout, Closed };
  // The next chunk; Closed when the sender has gone and nothing is left.
  Got receive(std::string& chunk, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

 private:
  std::size_t capacity_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::string> chunks_;
  std::size_t bytes_ = 0;
  bool sender_gone_ = false, receiver_gone_ = false;
};

}  // namespace trovik::terminal

/*
 * Passes chunks from a sending thread to a receiving one through a queue bounded in bytes. Both
 * sides wait on one condition variable, and closing either end wakes the other.
 */
#include "terminal/output_channel.hpp"

namespace trovik::terminal {

bool OutputChannel::send(std::string chunk) {
  std::unique_lock guard(lock_);
  // Only the bytes already queued are tested, so with a capacity of 10 and 9 held, a chunk of 5
  // still goes in and makes 14.
  changed_.wait(guard, [&] { return receiver_gone_ || bytes_ < capacity_; });
  if (receiver_gone_) return false;
  bytes_ += chunk.size();
  chunks_.push_back(std::move(chunk));
  changed_.notify_all();
  return true;
}

void OutputChannel::close_sender() {
  std::lock_guard guard(lock_);
  sender_gone_ = true;
  changed_.notify_all();
}

void OutputChannel::close_receiver() {
  std::lock_guard guard(lock_);
  receiver_gone_ = true;
  chunks_.clear();
  bytes_ = 0;
  changed_.notify_all();
}

OutputChannel::Got OutputChannel::receive(std::string& chunk,
                                          std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock guard(lock_);
  auto ready = [&] { return sender_gone_ || !chunks_.empty(); };
  if (!deadline) changed_.wait(guard, ready);
  else if (!changed_.wait_until(guard, *deadline, ready)) return Got::Timeout;
  // The wait ended with nothing queued, so the sender has gone; chunks left behind are delivered
  // first.
  if (chunks_.empty()) return Got::Closed;
  chunk = std::move(chunks_.front());
  chunks_.pop_front();
  bytes_ -= chunk.size();
  changed_.notify_all();
  return Got::Chunk;
}

}  // namespace trovik::terminal

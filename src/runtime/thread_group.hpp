#pragma once
// Threads owned by whoever started them (the terminals, a listener, a
// module), so that quitting can stop them and wait for them before the app
// they use goes away. Joined from the GUI thread, they may still post to it.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace trovik::runtime {

class ThreadGroup {
 public:
  ThreadGroup();
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Starts `body` on a thread of the group and joins the group's finished
  // ones; false (nothing started) once stop() has begun.
  bool start(std::function<void()> body);
  // Readable once stop() has begun: a thread waiting on a descriptor polls
  // this one beside it.
  int stop_fd() const { return stop_fd_; }
  bool stopping() const { return stopping_.load(); }
  // Wakes every thread and joins them all; later start() calls run nothing.
  void stop_and_join();

 private:
  struct Member {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex lock_;
  std::vector<Member> members_;
  std::atomic<bool> stopping_{false};
  int stop_fd_;
};

}  // namespace trovik::runtime

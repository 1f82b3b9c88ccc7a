#pragma once
// One terminal in the registry: its master side, the writer that feeds the
// shell's keyboard input, and the handle that hangs up its shell.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/thread_group.hpp"

namespace trovik::platform {
class Responder;
}

namespace trovik::terminal {

// The shell's process. Its hang-up never reaches a process that took over
// the pid after the exit watcher reaped the shell.
class ChildControl {
 public:
  explicit ChildControl(pid_t pid) : pid_(pid) {}
  pid_t pid() const { return pid_; }
  // SIGHUP; errors (such as a shell that already ended) are of no use to
  // any caller and so are dropped.
  void hang_up();
  // SIGKILL, for a shell that outlived its hang-up when the app quits.
  void kill();
  bool reaped();
  // Waits for the shell's end and reaps it; the exit code, 1 for a signal,
  // or nothing when the wait failed.
  std::optional<std::uint32_t> wait_and_reap();

 private:
  std::mutex lock_;
  pid_t pid_;
  bool reaped_ = false;
};

// Writes queued input to the terminal on a thread of its own, in call
// order, answering each call when the terminal has taken all its bytes.
class TerminalWriter : public std::enable_shared_from_this<TerminalWriter> {
 public:
  // Takes `fd` (a non-blocking descriptor of the master side) and starts the
  // thread in `threads`; nothing when the thread's wake-up pipe cannot be
  // made or the group is stopping.
  static std::shared_ptr<TerminalWriter> start(int fd, runtime::ThreadGroup& threads, int& err);
  ~TerminalWriter();
  void write(std::string bytes, std::shared_ptr<platform::Responder> responder);
  // The write in progress and every queued one answer "That terminal isn't
  // running."; the thread then ends.
  void stop();

 private:
  TerminalWriter(int fd, int wake_read, int wake_write) : fd_(fd), wake_read_(wake_read), wake_write_(wake_write) {}
  struct Pending {
    std::string bytes;
    std::shared_ptr<platform::Responder> responder;
  };
  void run();
  // Empty when every byte was taken; else the failure's text.
  std::optional<std::string> write_all(const std::string& bytes);
  bool stopped();

  int fd_, wake_read_, wake_write_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Pending> queue_;
  bool stopped_ = false;
};

}  // namespace trovik::terminal

namespace trovik {

struct PtySession {
  int master = -1;  // owned; for resizing
  std::shared_ptr<terminal::TerminalWriter> writer;
  std::shared_ptr<terminal::ChildControl> killer;
  std::optional<std::uint32_t> pid;

  PtySession() = default;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  // Closes the writer and the master side.
  ~PtySession();
};

}  // namespace trovik

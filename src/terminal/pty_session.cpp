/*
 * Signals, reaps and feeds a terminal's shell. ChildControl lets one thread wait for the shell
 * while others signal it, with a flag under a mutex that stops signals once the pid is given up.
 * TerminalWriter queues input for its own thread, which polls the terminal together with a wake-up
 * pipe, so that stop() can interrupt a write the terminal is not taking. Each call to write() is
 * answered once, whether its bytes were written, failed or were still queued at the stop.
 */
#include "terminal/pty_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ipc.hpp"
#include "util/os_error.hpp"

namespace trovik::terminal {

inline constexpr const char* kNotRunning = "That terminal isn't running.";

void ChildControl::hang_up() {
  std::lock_guard guard(lock_);
  // The lock spans the test and the signal, so wait_and_reap() cannot release the pid between
  // them.
  if (!reaped_) ::kill(pid_, SIGHUP);
}

void ChildControl::kill() {
  std::lock_guard guard(lock_);
  if (!reaped_) ::kill(pid_, SIGKILL);
}

bool ChildControl::reaped() {
  std::lock_guard guard(lock_);
  return reaped_;
}

std::optional<std::uint32_t> ChildControl::wait_and_reap() {
  // Wait without reaping first, so the pid stays the shell's while a
  // hang-up may still be sent to it.
  siginfo_t info{};
  int r;
  do r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  while (r != 0 && errno == EINTR);
  // Taken only after the wait above, so hang_up() and kill() are not blocked while the shell runs.
  std::lock_guard guard(lock_);
  int status = 0;
  pid_t got;
  do got = ::waitpid(pid_, &status, 0);
  while (got < 0 && errno == EINTR);
  // Set even when waitpid failed, so no signal is sent to this pid afterwards.
  reaped_ = true;
  if (got != pid_) return std::nullopt;
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  return 1;
}

std::shared_ptr<TerminalWriter> TerminalWriter::start(int fd, runtime::ThreadGroup& threads, int& err) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    err = errno;
    return nullptr;
  }
  // From here the writer owns all three descriptors, and the failures below close them by dropping
  // it.
  std::shared_ptr<TerminalWriter> writer(new TerminalWriter(fd, wake[0], wake[1]));
  try {
    // The thread holds its own reference, so the writer and its descriptors last until run()
    // returns, even if the session goes first.
    if (!threads.start([self = writer] { self->run(); })) {
      err = ECANCELED;  // quitting
      return nullptr;  // the destructor closes the descriptors
    }
  } catch (const std::system_error& e) {
    err = e.code().value();
    return nullptr;
  }
  return writer;
}

TerminalWriter::~TerminalWriter() {
  ::close(fd_);
  ::close(wake_read_);
  ::close(wake_write_);
}

void TerminalWriter::write(std::string bytes, std::shared_ptr<platform::Responder> responder) {
  {
    std::lock_guard guard(lock_);
    if (!stopped_) {
      queue_.push_back({std::move(bytes), std::move(responder)});
      ready_.notify_one();
      return;
    }
  }
  responder->reject(kNotRunning);
}

void TerminalWriter::stop() {
  std::lock_guard guard(lock_);
  if (stopped_) return;
  stopped_ = true;
  ready_.notify_one();
  // ready_ wakes a thread that waits for work; this byte wakes one that sits in poll. It is never
  // read back, so the pipe stays readable.
  char byte = 0;
  [[maybe_unused]] auto n = ::write(wake_write_, &byte, 1);
}

bool TerminalWriter::stopped() {
  std::lock_guard guard(lock_);
  return stopped_;
}

void TerminalWriter::run() {
  while (true) {
    Pending next;
    {
      std::unique_lock guard(lock_);
      ready_.wait(guard, [&] { return stopped_ || !queue_.empty(); });
      // Tested before the queue is used, so input still queued at the stop is not written.
      if (stopped_) break;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    auto failure = write_all(next.bytes);
    if (!failure) next.responder->resolve(nullptr);
    else next.responder->reject(*failure);
  }
  std::deque<Pending> left;
  {
    // write() adds nothing once stopped_ is set, so this takes the last of the queue; the answers
    // are sent outside the lock.
    std::lock_guard guard(lock_);
    left.swap(queue_);
  }
  for (auto& p : left) p.responder->reject(kNotRunning);
}

std::optional<std::string> TerminalWriter::write_all(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return util::os_error_text(errno);
    }
    if (fds[1].revents && stopped()) return kNotRunning;
    // Any event counts, not just POLLOUT, so an error or hang-up on the terminal reaches write()
    // and yields its error text.
    if (!fds[0].revents) continue;
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return util::os_error_text(errno);
    }
    // A write may take only part: of 10 bytes with 4 taken, the next round offers the remaining 6.
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

}  // namespace trovik::terminal

namespace trovik {

PtySession::~PtySession() {
  if (writer) writer->stop();
  if (master >= 0) ::close(master);
}

}  // namespace trovik

#include "agent/process/shell_process.hpp"

#include "runtime/runtime.hpp"
#include "util/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <memory>
#include <thread>

namespace trovik::agent {
namespace {

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto b = static_cast<unsigned char>(bytes[i]);
    int len = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    bool ok = len > 0 && i + len <= bytes.size();
    for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    if (ok && len == 3) {
      auto n = static_cast<unsigned char>(bytes[i + 1]);
      ok = !(b == 0xE0 && n < 0xA0) && !(b == 0xED && n >= 0xA0);
    }
    if (ok && len == 4) {
      auto n = static_cast<unsigned char>(bytes[i + 1]);
      ok = !(b == 0xF0 && n < 0x90) && !(b == 0xF4 && n >= 0x90);
    }
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(bytes.substr(i, len));
    i += len;
  }
  return out;
}

// A stream read as it comes, keeping its first 16 KiB and last 240 KiB.
class CappedStream {
 public:
  void add(std::string_view chunk) {
    total_ += chunk.size();
    if (head_.size() < kStreamHead) {
      std::size_t take = std::min(kStreamHead - head_.size(), chunk.size());
      head_.append(chunk.substr(0, take));
      chunk.remove_prefix(take);
    }
    tail_.append(chunk);
    if (tail_.size() > 2 * kStreamTail) tail_.erase(0, tail_.size() - kStreamTail);
  }

  std::pair<std::string, bool> finish() {
    if (tail_.size() > kStreamTail) tail_.erase(0, tail_.size() - kStreamTail);
    std::string text = valid_utf8(head_);
    if (total_ > kStreamCap)
      text += "\n\u2026[" + std::to_string(total_ - head_.size() - tail_.size()) +
              " bytes omitted - output capped at 256 KiB per stream]\u2026\n";
    text += valid_utf8(tail_);
    return {std::move(text), total_ > kStreamCap};
  }

 private:
  std::string head_, tail_;
  std::size_t total_ = 0;
};

// One read of a readable descriptor into `into`; false at its end (or a
// failure), when the descriptor is closed.
bool read_into(int& fd, CappedStream& into) {
  char buf[65536];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    ::close(fd);
    fd = -1;
    return false;
  }
  into.add(std::string_view(buf, static_cast<std::size_t>(n)));
  return true;
}

// A pipe still held open by something the command left running: emptied on
// the io_context until its end, so that writer is never blocked or broken.
void discard_until_end(int fd) {
  struct Discard : std::enable_shared_from_this<Discard> {
    explicit Discard(int f) : pipe(runtime::io(), f) {}
    void read() {
      pipe.async_read_some(boost::asio::buffer(buf), [self = shared_from_this()](const boost::system::error_code& ec,
                                                                               std::size_t) {
        if (!ec) self->read();
      });
    }
    boost::asio::posix::stream_descriptor pipe;
    std::array<char, 8192> buf{};
  };
  std::make_shared<Discard>(fd)->read();
}

// Waits up to `limit` for readable output (or the process's end) and reads it.
void pump(int (&fds)[2], CappedStream (&streams)[2], int exit_fd, std::chrono::milliseconds limit) {
  pollfd p[3];
  nfds_t n = 0;
  int which[3];
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) {
      p[n] = {fds[i], POLLIN, 0};
      which[n++] = i;
    }
  if (exit_fd >= 0) {
    p[n] = {exit_fd, POLLIN, 0};
    which[n++] = -1;
  }
  if (n == 0) return std::this_thread::sleep_for(limit);
  if (::poll(p, n, static_cast<int>(limit.count())) <= 0) return;
  for (nfds_t k = 0; k < n; ++k)
    if (which[k] >= 0 && (p[k].revents & (POLLIN | POLLHUP | POLLERR))) read_into(fds[which[k]], streams[which[k]]);
}

}  // namespace

ShellCommand build_shell_command(const std::string& command) {
  struct stat st {};
  ShellCommand cmd;
  cmd.program = ::stat("/bin/bash", &st) == 0 ? "/bin/bash" : "/bin/sh";
  cmd.args = {"-c", "export PATH=\"$PATH:/usr/local/bin:/opt/homebrew/bin:$HOME/.cargo/bin:$HOME/.local/bin\"; " +
                        command};
  cmd.env = {{"GIT_TERMINAL_PROMPT", "0"}, {"GCM_INTERACTIVE", "never"}, {"npm_config_yes", "true"},
             {"PYTHONUTF8", "1"},          {"PYTHONIOENCODING", "utf-8"}, {"NO_COLOR", "1"}};
  return cmd;
}

namespace {

std::variant<Child, std::string> spawn_shell(const ShellCommand& cmd, util::SpawnRequest r) {
  r.program = cmd.program;
  r.args = cmd.args;
  r.env = cmd.env;
  r.unset_env = cmd.unset_env;
  r.cwd = cmd.cwd;
  r.own_group = true;
  r.new_session = cmd.new_session;
  if (cmd.passed_fd) r.passed_fd = *cmd.passed_fd;
  auto started = util::spawn_process(r);
  if (!started) return started.error().message;
  return Child{started->pid, started->stdin_fd, started->stdout_fd, started->stderr_fd};
}

// Called before the leader is reaped, so its group id cannot have been
// handed to another process yet.
void forget_group(pid_t pid) { util::release_group(pid); }

bool leader_exited(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

}  // namespace

std::variant<Child, std::string> start_child(const ShellCommand& cmd, bool pipe_stdin) {
  util::SpawnRequest r;
  r.stdin_fd = pipe_stdin ? util::kSpawnPipe : util::kSpawnNull;
  r.end_with_app = true;
  return spawn_shell(cmd, std::move(r));
}

std::variant<pid_t, std::string> start_detached(const ShellCommand& cmd, int stdout_fd, int stderr_fd) {
  util::SpawnRequest r;
  r.stdout_fd = stdout_fd;
  r.stderr_fd = stderr_fd;
  auto started = spawn_shell(cmd, std::move(r));
  if (auto* e = std::get_if<std::string>(&started)) return *e;
  return std::get<Child>(started).pid;
}

void feed_stdin(Child& child, std::string text) {
  int fd = child.stdin_fd;
  child.stdin_fd = -1;
  if (fd < 0) return;
  std::thread([fd, text = std::move(text)] {
    // A hook that exits without reading must not end this process.
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    std::size_t done = 0;
    bool broken = false;
    while (done < text.size()) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        broken = errno == EPIPE;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (broken) {
      timespec zero{0, 0};
      sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }).detach();  // touches only its own pipe and copy of the text: nothing that quitting frees
}

std::optional<int> reap_if_ended(Child& child) {
  if (child.pid <= 0 || !leader_exited(child.pid)) return std::nullopt;
  forget_group(child.pid);
  int status = 0;
  if (::waitpid(child.pid, &status, WNOHANG) != child.pid) return std::nullopt;
  child.pid = -1;
  return status;
}

void kill_process_tree(Child& child) {
  if (child.pid <= 0) return;
  ::kill(-child.pid, SIGKILL);
  ::kill(child.pid, SIGKILL);
  forget_group(child.pid);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  child.pid = -1;
}

std::variant<CommandOutput, std::string> wait_with_timeout(Child& child, std::chrono::milliseconds timeout,
                                                           const std::function<bool()>& give_up) {
  // Both streams and the process's end are watched from this one thread.
  int fds[2] = {child.stdout_fd, child.stderr_fd};
  child.stdout_fd = child.stderr_fd = -1;
  CappedStream streams[2];
  auto close_streams = [&] {
    for (int& fd : fds)
      if (fd >= 0) {
        discard_until_end(fd);
        fd = -1;
      }
  };
  CommandOutput result;
  auto start = std::chrono::steady_clock::now();
  // Sleeping on the process itself ends the wait the moment it exits; the
  // 60 ms still bounds how late a cancel or the deadline is seen.
  int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
  for (;;) {
    if (leader_exited(child.pid)) forget_group(child.pid);
    int status = 0;
    pid_t r = ::waitpid(child.pid, &status, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      std::string e = std::strerror(errno);
      kill_process_tree(child);
      if (exit_fd >= 0) ::close(exit_fd);
      close_streams();
      return "wait failed: " + e;
    }
    if (r == child.pid) {
      result.status = status;
      result.end = WaitEnd::Done;
      child.pid = -1;
      break;
    }
    if (give_up && give_up()) {
      kill_process_tree(child);
      result.end = WaitEnd::Cancelled;
      break;
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed >= timeout) {
      kill_process_tree(child);
      result.end = WaitEnd::TimedOut;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timeout - elapsed) + std::chrono::milliseconds(1);
    pump(fds, streams, exit_fd, std::min(left, std::chrono::milliseconds(60)));
  }
  if (exit_fd >= 0) ::close(exit_fd);
  // What is still in the pipes belongs to the output: up to 3 s for the
  // output stream, then 500 ms more for the error stream.
  using namespace std::chrono_literals;
  auto out_deadline = std::chrono::steady_clock::now() + 3s;
  while (fds[0] >= 0 && std::chrono::steady_clock::now() < out_deadline)
    pump(fds, streams, -1, std::chrono::duration_cast<std::chrono::milliseconds>(out_deadline - std::chrono::steady_clock::now()) + 1ms);
  bool out_held = fds[0] >= 0;
  auto err_deadline = std::chrono::steady_clock::now() + 500ms;
  while (fds[1] >= 0 && std::chrono::steady_clock::now() < err_deadline)
    pump(fds, streams, -1, std::chrono::duration_cast<std::chrono::milliseconds>(err_deadline - std::chrono::steady_clock::now()) + 1ms);
  bool err_held = fds[1] >= 0;
  close_streams();
  if (out_held)
    result.stdout_text = "(output stream still held open by a background child process)";
  else
    std::tie(result.stdout_text, result.stdout_truncated) = streams[0].finish();
  if (!err_held) std::tie(result.stderr_text, result.stderr_truncated) = streams[1].finish();
  return result;
}

}  // namespace trovik::agent

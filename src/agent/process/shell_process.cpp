#include "agent/process/shell_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <thread>

extern char** environ;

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

std::future<std::pair<std::string, bool>> read_async(int fd) {
  auto promise = std::make_shared<std::promise<std::pair<std::string, bool>>>();
  auto future = promise->get_future();
  std::thread([fd, promise] {
    auto result = read_stream_capped(fd);
    ::close(fd);
    promise->set_value(std::move(result));
  }).detach();
  return future;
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

// The child's three standard streams: a descriptor of ours, or -1 for the
// null device (input) or a new pipe (output).
struct Stdio {
  bool pipe_stdin = false;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

std::variant<Child, std::string> spawn_shell(const ShellCommand& cmd, const Stdio& io) {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& k : cmd.unset_env) env.erase(k);
  for (const auto& [k, v] : cmd.env) env[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{cmd.program};
  argv_strings.insert(argv_strings.end(), cmd.args.begin(), cmd.args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
  };
  if ((io.pipe_stdin && ::pipe2(in, O_CLOEXEC) != 0) || (io.stdout_fd < 0 && ::pipe2(out, O_CLOEXEC) != 0) ||
      (io.stderr_fd < 0 && ::pipe2(err, O_CLOEXEC) != 0)) {
    std::string e = std::strerror(errno);
    close_all();
    return e;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (io.pipe_stdin)
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, io.stdout_fd >= 0 ? io.stdout_fd : out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, io.stderr_fd >= 0 ? io.stderr_fd : err[1], 2);
  if (cmd.cwd) posix_spawn_file_actions_addchdir_np(&fa, cmd.cwd->c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  // The app ignores SIGPIPE for itself; its children get the usual default.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, cmd.program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  for (int* fd : {&in[0], &out[1], &err[1]})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  if (rc != 0) {
    close_all();
    return std::string(std::strerror(rc));
  }
  return Child{pid, in[1], out[0], err[0]};
}

}  // namespace

std::variant<Child, std::string> start_child(const ShellCommand& cmd, bool pipe_stdin) {
  return spawn_shell(cmd, Stdio{pipe_stdin, -1, -1});
}

std::variant<pid_t, std::string> start_detached(const ShellCommand& cmd, int stdout_fd, int stderr_fd) {
  auto started = spawn_shell(cmd, Stdio{false, stdout_fd, stderr_fd});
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
  }).detach();
}

std::pair<std::string, bool> read_stream_capped(int fd) {
  std::string head, tail;
  std::size_t total = 0;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    if (head.size() < kStreamHead) {
      std::size_t take = std::min(kStreamHead - head.size(), chunk.size());
      head.append(chunk.substr(0, take));
      chunk.remove_prefix(take);
    }
    tail.append(chunk);
    if (tail.size() > kStreamTail) tail.erase(0, tail.size() - kStreamTail);
  }
  std::string text = valid_utf8(head);
  if (total > kStreamCap)
    text += "\n\u2026[" + std::to_string(total - head.size() - tail.size()) +
            " bytes omitted - output capped at 256 KiB per stream]\u2026\n";
  text += valid_utf8(tail);
  return {std::move(text), total > kStreamCap};
}

void kill_process_tree(Child& child) {
  if (child.pid <= 0) return;
  ::kill(-child.pid, SIGKILL);
  ::kill(child.pid, SIGKILL);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  child.pid = -1;
}

std::variant<CommandOutput, std::string> wait_with_timeout(Child& child, std::chrono::milliseconds timeout,
                                                           const std::function<bool()>& give_up) {
  auto out_future = read_async(child.stdout_fd);
  auto err_future = read_async(child.stderr_fd);
  child.stdout_fd = child.stderr_fd = -1;
  CommandOutput result;
  auto start = std::chrono::steady_clock::now();
  // Sleeping on the process itself ends the wait the moment it exits; the
  // 60 ms still bounds how late a cancel or the deadline is seen.
  int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(child.pid, &status, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      std::string e = std::strerror(errno);
      kill_process_tree(child);
      if (exit_fd >= 0) ::close(exit_fd);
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
    if (std::chrono::steady_clock::now() - start >= timeout) {
      kill_process_tree(child);
      result.end = WaitEnd::TimedOut;
      break;
    }
    if (exit_fd >= 0) {
      pollfd p{exit_fd, POLLIN, 0};
      ::poll(&p, 1, 60);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  }
  if (exit_fd >= 0) ::close(exit_fd);
  if (out_future.wait_for(std::chrono::seconds(3)) == std::future_status::ready) {
    std::tie(result.stdout_text, result.stdout_truncated) = out_future.get();
  } else {
    result.stdout_text = "(output stream still held open by a background child process)";
  }
  if (err_future.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready)
    std::tie(result.stderr_text, result.stderr_truncated) = err_future.get();
  return result;
}

}  // namespace trovik::agent

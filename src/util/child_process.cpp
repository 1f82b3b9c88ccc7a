/*
 * Starts programs with posix_spawn and, in run_child, collects their output. spawn_child prepares
 * the strings, the pipes, the file actions and the attributes in turn, then hands back the pid and
 * our pipe ends, which its caller must close and reap. run_child does both itself: it polls the
 * two outputs until they close or the limit passes, then waits for the process.
 */
#include "util/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>

extern char** environ;

namespace trovik::util {

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& set,
                                          const std::vector<std::string>& unset) {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string_view::npos) env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  // Removal comes first, so a name in both lists ends up set.
  for (const auto& k : unset) env.erase(k);
  for (const auto& [k, v] : set) env[k] = v;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

std::vector<char*> c_pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::expected<ChildHandles, int> spawn_child(const ChildSpec& spec, ChildStdio stdio) {
  std::vector<std::string> env_strings = environment_with(spec.env, spec.unset_env);
  std::vector<std::string> argv_strings{spec.program};
  argv_strings.insert(argv_strings.end(), spec.args.begin(), spec.args.end());
  // The pointers lead into the string vectors, which must stay alive and unchanged until the spawn
  // returns.
  auto envp = c_pointers(env_strings);
  auto argv = c_pointers(argv_strings);

  // -1 marks an end that is not open, so close_pipes can run at any stage without closing a
  // descriptor twice.
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  const int wanted[3] = {stdio.in, stdio.out, stdio.err};
  auto close_pipes = [&] {
    for (auto& p : pipes) close_fd(p[0]), close_fd(p[1]);
  };
  for (int i = 0; i < 3; ++i) {
    // Close-on-exec keeps these descriptors out of programs started meanwhile by other threads;
    // the copies dup2 makes for the child do not carry the flag.
    if (wanted[i] == kNewPipe && ::pipe2(pipes[i], O_CLOEXEC) != 0) {
      int err = errno;
      close_pipes();
      return std::unexpected(err);
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; ++i) {
    if (wanted[i] == kNullDevice)
      posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
    else if (wanted[i] == kNewPipe)
      posix_spawn_file_actions_adddup2(&actions, pipes[i][i == 0 ? 0 : 1], i);
    else
      posix_spawn_file_actions_adddup2(&actions, wanted[i], i);
  }
  // File actions run before the exec, so a relative program path is resolved from this directory.
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd->c_str());
  // Listening sockets, terminals and files of ours stay ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals and the blocked mask survive an exec; without both resets the child would
  // inherit ours.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (spec.own_process_group) {
    // Group 0 makes the child the leader of a new group whose id is its pid, which run_child
    // relies on to kill the group.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  int rc = spec.search_path
               ? ::posix_spawnp(&pid, spec.program.c_str(), &actions, &attr, argv.data(), envp.data())
               : ::posix_spawn(&pid, spec.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child has its own copies now. If we kept a write end open, reading its output would never
  // reach the end.
  close_fd(pipes[0][0]);
  close_fd(pipes[1][1]);
  close_fd(pipes[2][1]);
  if (rc != 0) {
    close_pipes();
    return std::unexpected(rc);
  }
  return ChildHandles{pid, pipes[0][1], pipes[1][0], pipes[2][0]};
}

std::expected<ChildResult, int> run_child(const ChildSpec& spec, std::optional<std::chrono::milliseconds> limit) {
  auto started = spawn_child(spec);
  if (!started) return std::unexpected(started.error());
  ChildHandles child = *started;
  ChildResult result;
  const auto deadline = limit ? std::chrono::steady_clock::now() + *limit : std::chrono::steady_clock::time_point::max();
  int fds[2] = {child.out, child.err};
  std::string* sinks[2] = {&result.out, &result.err};
  char buf[65536];
  while (fds[0] >= 0 || fds[1] >= 0) {
    // poll skips negative descriptors, so a stream already closed can keep its place in the array.
    pollfd polls[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    int timeout = -1;
    if (limit) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      // The cap keeps the value within an int; the loop then works out the rest, so a 90 s limit
      // polls for up to 60 s and then about 30 s.
      timeout = static_cast<int>(std::min<long long>(left.count(), 60000));
    }
    int n = ::poll(polls, 2, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive with data still in the pipe, so the stream is closed only when read
      // itself reports the end or an error.
      if (fds[i] < 0 || !(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i], buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) close_fd(fds[i]);
      else sinks[i]->append(buf, static_cast<std::size_t>(got));
    }
  }
  close_fd(fds[0]);
  close_fd(fds[1]);
  // Killed before the waitpid: until the child is reaped its pid cannot pass to another process.
  if (result.timed_out) {
    if (spec.own_process_group) ::kill(-child.pid, SIGKILL);
    ::kill(child.pid, SIGKILL);
  }
  while (::waitpid(child.pid, &result.wait_status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace trovik::util

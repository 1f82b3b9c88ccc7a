#include "util/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "util/blocking_call.hpp"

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
  for (const auto& k : unset) env.erase(k);
  for (const auto& [k, v] : set) env[k] = v;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

std::vector<char*> c_pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

namespace {

void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The error is the errno of the failure.
std::expected<Spawned, int> spawn_raw(const SpawnRequest& r) {
  auto env_strings = environment_with(r.env, r.unset_env);
  auto envp = c_pointers(env_strings);
  std::vector<std::string> argv_strings{r.program};
  argv_strings.insert(argv_strings.end(), r.args.begin(), r.args.end());
  auto argv = c_pointers(argv_strings);

  // [stream][0 read, 1 write]
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  const int wanted[3] = {r.stdin_fd, r.stdout_fd, r.stderr_fd};
  auto close_pipes = [&] {
    for (auto& p : pipes) {
      close_if_open(p[0]);
      close_if_open(p[1]);
    }
  };
  for (int s = 0; s < 3; ++s)
    if (wanted[s] == kSpawnPipe && ::pipe2(pipes[s], O_CLOEXEC) != 0) {
      int e = errno;
      close_pipes();
      return std::unexpected(e);
    }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int s = 0; s < 3; ++s) {
    int child_end = s == 0 ? pipes[s][0] : pipes[s][1];
    if (wanted[s] == kSpawnPipe)
      posix_spawn_file_actions_adddup2(&fa, child_end, s);
    else if (wanted[s] == kSpawnNull)
      posix_spawn_file_actions_addopen(&fa, s, "/dev/null", s == 0 ? O_RDONLY : O_WRONLY, 0);
    else
      posix_spawn_file_actions_adddup2(&fa, wanted[s], s);
  }
  // A descriptor already at 3 is copied away first: dup2 onto itself would
  // leave its close-on-exec flag.
  int passed = r.passed_fd == 3 ? ::fcntl(3, F_DUPFD_CLOEXEC, 4) : r.passed_fd;
  if (r.passed_fd >= 0) {
    if (passed < 0) {
      int e = errno;
      posix_spawn_file_actions_destroy(&fa);
      close_pipes();
      return std::unexpected(e);
    }
    posix_spawn_file_actions_adddup2(&fa, passed, 3);
  }
  // Sockets, listeners, store files, other children's pipes: none are the
  // child's business, whether or not whoever opened them said close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&fa, r.passed_fd >= 0 ? 4 : 3);
  if (r.cwd) posix_spawn_file_actions_addchdir_np(&fa, r.cwd->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (r.own_group && r.new_session) {
    // A session leader leads its group too, with the same id.
    flags |= POSIX_SPAWN_SETSID;
  } else if (r.own_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  // The app ignores SIGPIPE for itself; its children get the usual default.
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  bool search = r.program.find('/') == std::string::npos;
  int rc = search ? ::posix_spawnp(&pid, r.program.c_str(), &fa, &attr, argv.data(), envp.data())
                  : ::posix_spawn(&pid, r.program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (passed != r.passed_fd) close_if_open(passed);
  close_if_open(pipes[0][0]);
  close_if_open(pipes[1][1]);
  close_if_open(pipes[2][1]);
  if (rc != 0) {
    close_pipes();
    return std::unexpected(rc);
  }
  return Spawned{pid, pipes[0][1], pipes[1][0], pipes[2][0]};
}

// A small shell outside every group of ours reads "+ GROUP" and "- GROUP"
// lines from a socket only this process holds. It closes when the app
// does, by any death, and the shell then kills every group still listed.
constexpr const char* kWatcherScript = R"(trap '' HUP INT TERM
g=' '
while read -r op id; do
  case $id in ''|*[!0-9]*) continue ;; esac
  case $op in
    +) g="$g$id " ;;
    -) case $g in *" $id "*) g="${g%% $id *} ${g#* $id }" ;; esac ;;
  esac
done
for id in $g; do kill -s KILL -- "-$id" 2>/dev/null; done)";

class GroupWatcher {
 public:
  // Before a child is started, so that telling about it is one send.
  void start() {
    std::lock_guard<std::mutex> g(lock_);
    if (fd_ < 0) restart();
  }

  void add(pid_t group) {
    std::lock_guard<std::mutex> g(lock_);
    groups_.insert(group);
    if (!tell('+', group)) restart();
  }

  void remove(pid_t group) {
    std::lock_guard<std::mutex> g(lock_);
    if (groups_.erase(group) && !tell('-', group)) restart();
  }

  // The groups stay listed: their owners release them once reaped.
  void kill_all() {
    std::lock_guard<std::mutex> g(lock_);
    for (pid_t group : groups_) ::kill(-group, SIGKILL);
  }

 private:
  bool tell(char op, pid_t group) {
    if (fd_ < 0) return false;
    std::string line = std::string(1, op) + " " + std::to_string(group) + "\n";
    for (;;) {
      ssize_t n = ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      return n == static_cast<ssize_t>(line.size());
    }
  }

  // Called with the lock held: a watcher that is gone is replaced and told
  // every group it must know.
  void restart() {
    close_if_open(fd_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    // A socket rather than a pipe: a send to a watcher that died answers an
    // error instead of raising SIGPIPE.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    SpawnRequest r;
    r.program = "/bin/sh";
    r.args = {"-c", kWatcherScript};
    r.stdin_fd = ends[1];
    r.stdout_fd = r.stderr_fd = kSpawnNull;
    r.own_group = true;
    auto started = spawn_raw(r);
    ::close(ends[1]);
    if (!started) {
      ::close(ends[0]);
      return;
    }
    ::shutdown(ends[0], SHUT_RD);
    pid_ = started->pid;
    fd_ = ends[0];
    for (pid_t g : groups_)
      if (!tell('+', g)) return;
  }

  std::mutex lock_;
  std::set<pid_t> groups_;
  int fd_ = -1;
  pid_t pid_ = -1;
};

GroupWatcher& group_watcher() {
  static GroupWatcher* watcher = new GroupWatcher();  // lives as long as the process
  return *watcher;
}

std::expected<Spawned, int> start_child(const SpawnRequest& request) {
  note_blocking_call("spawn_process", request.program);
  const bool watched = request.own_group && request.end_with_app;
  if (watched) group_watcher().start();
  auto started = spawn_raw(request);
  if (started && watched) group_watcher().add(started->pid);
  return started;
}

}  // namespace

Result<Spawned> spawn_process(const SpawnRequest& request) {
  auto started = start_child(request);
  if (!started) return fail(std::strerror(started.error()));
  return *started;
}

std::expected<ChildResult, int> run_child(SpawnRequest request, std::optional<std::chrono::milliseconds> limit) {
  request.stdin_fd = kSpawnNull;
  request.stdout_fd = request.stderr_fd = kSpawnPipe;
  auto started = start_child(request);
  if (!started) return std::unexpected(started.error());
  Spawned child = *started;
  ChildResult result;
  const auto deadline = limit ? std::chrono::steady_clock::now() + *limit : std::chrono::steady_clock::time_point::max();
  int fds[2] = {child.stdout_fd, child.stderr_fd};
  std::string* sinks[2] = {&result.out, &result.err};
  char buf[65536];
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd polls[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    int timeout = -1;
    if (limit) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      timeout = static_cast<int>(std::min<long long>(left.count(), 60000));
    }
    int n = ::poll(polls, 2, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0 || !(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i], buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) close_if_open(fds[i]);
      else sinks[i]->append(buf, static_cast<std::size_t>(got));
    }
  }
  close_if_open(fds[0]);
  close_if_open(fds[1]);
  if (result.timed_out) {
    if (request.own_group) ::kill(-child.pid, SIGKILL);
    ::kill(child.pid, SIGKILL);
  }
  while (::waitpid(child.pid, &result.wait_status, 0) < 0 && errno == EINTR) {
  }
  if (request.own_group && request.end_with_app) release_group(child.pid);
  return result;
}

void end_app_children() { group_watcher().kill_all(); }

void release_group(pid_t group) {
  if (group > 0) group_watcher().remove(group);
}

}  // namespace trovik::util

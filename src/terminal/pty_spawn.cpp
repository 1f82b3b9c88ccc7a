/*
 * Starts a login shell in a new pseudo-terminal, files it under its id and takes it down again.
 * The arguments, environment and folder are prepared before the fork; the child then only resets
 * signals, changes folder and execs, sending an errno back through a pipe if that fails. Once the
 * shell runs, the parent duplicates the master side for reading and writing, puts the session in
 * the map and starts its threads. Removal takes sessions out of the map under the lock, and the
 * wait at quit happens after the lock is released.
 */
#include "terminal/pty_spawn.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "terminal/pty_session.hpp"
#include "terminal/pty_state.hpp"
#include "terminal/session_threads.hpp"
#include "util/spawn.hpp"
#include "util/os_error.hpp"

namespace trovik::terminal {
namespace {

// Output read but not yet taken by the pages, per session.
constexpr std::size_t kChannelBytes = 4 * 1024 * 1024;
// How long quitting waits for a hung-up shell before killing it.
constexpr auto kHangUpGrace = std::chrono::milliseconds(300);

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder that is gone or is not a folder gives way to HOME, so the terminal still opens. HOME
// itself is not checked: if it is bad, chdir fails in the child and the start is reported as
// failed. With neither, the shell starts in the app's current folder.
std::optional<std::string> working_directory(const std::optional<std::string>& cwd) {
  if (cwd && is_directory(*cwd)) return cwd;
  if (const char* home = std::getenv("HOME")) return std::string(home);
  return std::nullopt;
}

// A bare name is looked up on PATH as a shell's name would be; a path is
// used as it is.
std::string program_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // An empty PATH entry means the current folder: "/usr/bin::/bin" tries /usr/bin, then ".",
    // then /bin.
    std::string joined = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(joined.c_str(), X_OK) == 0) return joined;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return program;
}

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void start_shell(int error_pipe, const char* dir, char** argv, char** envp) {
  // Ignored signals and the signal mask survive exec, so without these resets the shell and its
  // programs would inherit the app's. The call fails for signals such as SIGKILL, which does no
  // harm.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Nothing of ours past the terminal and the error pipe reaches the shell.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  // The descriptors were only marked to close at exec, so the error pipe still works here. A
  // successful exec closes it, and the parent reads end of file.
  if (!dir || ::chdir(dir) == 0) ::execve(argv[0], argv, envp);
  // The errno of chdir or of execve, whichever failed; the parent cannot tell which.
  int err = errno;
  [[maybe_unused]] auto n = ::write(error_pipe, &err, sizeof err);
  ::_exit(127);
}

// The errno the child sent before exec failed, or 0 when exec succeeded.
int start_failure(int error_pipe) {
  int err = 0;
  ssize_t n;
  do n = ::read(error_pipe, &err, sizeof err);
  while (n < 0 && errno == EINTR);
  return n == sizeof err ? err : 0;
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

int dup_cloexec(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

}  // namespace

void remove_session(PtyState& state, const std::string& id, bool hang_up) {
  // Declared outside the locked block so that, if this is the last reference, the session is
  // destroyed after the lock is released.
  std::shared_ptr<PtySession> old;
  {
    std::lock_guard guard(state.lock);
    auto it = state.sessions.find(id);
    if (it == state.sessions.end()) return;
    old = std::move(it->second);
    state.sessions.erase(it);
    if (hang_up && old->killer) old->killer->hang_up();
    if (old->writer) old->writer->stop();
  }
}

void stop_all_sessions(PtyState& state) {
  std::map<std::string, std::shared_ptr<PtySession>> sessions;
  {
    std::lock_guard guard(state.lock);
    // Empties the registry in one step, so the waits below run without the lock.
    sessions.swap(state.sessions);
  }
  for (auto& [id, session] : sessions) {
    if (session->writer) session->writer->stop();
    if (session->killer) session->killer->hang_up();
  }
  // One deadline for all the shells together: ten that ignore the hang-up cost 300 ms in total,
  // not three seconds.
  const auto give_up = std::chrono::steady_clock::now() + kHangUpGrace;
  for (auto& [id, session] : sessions) {
    if (!session->killer) continue;
    while (!session->killer->reaped() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Does nothing for a shell already reaped. The reaping happens on another thread; this loop
    // only watches for it.
    session->killer->kill();
  }
  // Comes after the kills, since a thread waiting for a shell's end cannot finish while that shell
  // lives.
  state.threads.stop_and_join();
}

util::Result<ShellInfo> spawn_pty_session(platform::App& app, const std::shared_ptr<PtyState>& state,
                                                        const SpawnRequest& request) {
  remove_session(*state, request.id, true);

  auto shells = list_shells();
  // Needs at least one shell in the list. The first is the default, and also what an unknown shell
  // id falls back to.
  ShellInfo chosen = shells.front();
  if (request.shell) {
    auto it = std::find_if(shells.begin(), shells.end(), [&](const ShellInfo& s) { return s.id == *request.shell; });
    if (it != shells.end()) chosen = *it;
  }

  // Built before the fork: in a process with several threads, the child must not allocate memory
  // before exec.
  std::vector<std::string> argv_strings{program_path(chosen.program), "-l"};
  std::vector<std::string> env_strings =
      util::environment_with({{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"TERM_PROGRAM", "Nolari"}});
  auto argv = util::c_pointers(argv_strings);
  auto envp = util::c_pointers(env_strings);
  auto dir = working_directory(request.cwd);

  int error_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) != 0)
    return util::fail("Could not open a terminal: " + util::os_error_text(errno));
  winsize size{};
  size.ws_row = std::max<std::uint16_t>(request.rows, 2);
  size.ws_col = std::max<std::uint16_t>(request.cols, 10);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    // Saved first, as the closes below may change errno.
    int err = errno;
    ::close(error_pipe[0]);
    ::close(error_pipe[1]);
    return util::fail("Could not open a terminal: " + util::os_error_text(err));
  }
  if (pid == 0) start_shell(error_pipe[1], dir ? dir->c_str() : nullptr, argv.data(), envp.data());

  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::close(error_pipe[1]);
  // Blocks until the child execs or fails. The parent's write end must be closed by now, or a
  // successful exec would never show as end of file and this read would not return.
  int err = start_failure(error_pipe[0]);
  ::close(error_pipe[0]);
  if (err) {
    reap(pid);
    ::close(master);
    return util::fail("Could not start " + chosen.label + ": " + util::os_error_text(err));
  }

  // For failures while the shell runs but is not yet in a session: nothing else knows its pid, so
  // it is killed and reaped here.
  auto attach_failed = [&](int e) -> std::unexpected<util::Error> {
    ::kill(pid, SIGKILL);
    reap(pid);
    ::close(master);
    return util::fail("Could not attach to the terminal: " + util::os_error_text(e));
  };
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  // O_NONBLOCK belongs to the open file, which duplicates share, so setting it once on the master
  // covers the reader and the writer too. Close-on-exec is per descriptor, so each duplicate asks
  // for it.
  int reader = dup_cloexec(master);
  if (reader < 0) return attach_failed(errno);
  int writer_fd = dup_cloexec(master);
  if (writer_fd < 0) {
    int e = errno;
    ::close(reader);
    return attach_failed(e);
  }
  int writer_err = 0;
  auto writer = TerminalWriter::start(writer_fd, state->threads, writer_err);
  if (!writer) {
    ::close(reader);
    return attach_failed(writer_err);
  }

  auto session = std::make_shared<PtySession>();
  session->master = master;
  session->writer = writer;
  session->killer = std::make_shared<ChildControl>(pid);
  session->pid = static_cast<std::uint32_t>(pid);
  std::shared_ptr<PtySession> replaced;
  {
    std::lock_guard guard(state->lock);
    auto& slot = state->sessions[request.id];
    // The slot is empty after the removal above unless another session was filed under this id
    // since. That one's writer is stopped here, and this reference to it is dropped after the lock
    // is released.
    replaced = std::move(slot);
    slot = session;
    if (replaced && replaced->writer) replaced->writer->stop();
  }

  auto channel = std::make_shared<OutputChannel>(kChannelBytes);
  auto& group = state->threads;
  // `group` and `app` are captured by reference and must outlive these threads, which
  // stop_all_sessions() joins.
  group.start([reader, channel, &group] { pty_reader_thread(reader, channel, group); });
  group.start([channel, &app, id = request.id, &group] { pty_output_thread(channel, app, id, group); });
  // Holds the ChildControl itself, so the shell can still be reaped after its session has left the
  // map.
  group.start([killer = session->killer, &app, state, id = request.id, pid = session->pid] {
    pty_exit_thread(killer, app, state, id, pid);
  });
  return chosen;
}

}  // namespace trovik::terminal

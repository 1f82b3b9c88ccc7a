/*
 * Runs one command line for a RunRequest, either detached with a log file or waited for with a
 * deadline. Both ways build their command in request_command, which settles the environment, the
 * folder and the boundary, so a change there reaches both. Errors and cancellation come back as
 * the string alternative of the result, not as a FinishedCommand. The danger check is separate:
 * run_command_task does not call machine_danger_refusal.
 */
#include "agent/exec/shell_runner.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "agent/cmdsafety/classify.hpp"
#include "agent/guard/guard_config.hpp"
#include "agent/paths.hpp"
#include "agent/run_registry.hpp"
#include "git/git_run.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace trovik::agent {
namespace {

namespace fs = std::filesystem;

// Call it right after the failing call, before anything else can change errno.
std::string errno_text() { return std::strerror(errno); }

// A detached command is never waited for by the tool, yet must not stay a
// zombie: one thread waits on exactly its pid.
void reap_when_done(pid_t pid) {
  std::thread([pid] {
    // A signal can interrupt waitpid; without the retry the thread would end early and the child
    // would stay a zombie.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();  // touches only the pid: nothing that quitting frees
}

// A command judged read-only only looks, also in a repository whose own
// configuration names programs.
ShellCommand request_command(const RunRequest& req) {
  // The guarded form needs both facts: a read-only line without git, or a git line that writes,
  // gets the plain agent environment.
  auto reading = read_only_reading(req.command);
  ShellCommand cmd = reading.read_only && reading.runs_git ? looking_git_command(req.command, req.cwd.value_or("."))
                                                           : agent_shell_command(req.command);
  cmd.cwd = req.cwd;
  // Wrapped last, so the boundary receives the command with its environment and folder already
  // set.
  return req.places ? boundary::bounded(std::move(cmd), *req.places, boundary::current_level()) : cmd;
}

RunCommandResult start_background(const RunRequest& req) {
  auto dir = background_log_dir();
  // An empty optional carries no errno, so a fixed "permission denied" text stands in.
  if (!dir) return "couldn't create log: " + std::string(std::strerror(EACCES));
  fs::path log = *dir / ("bg-" + util::random_uuid_v4_hex() + ".log");
  // O_NOFOLLOW makes the open fail when the name is a symbolic link, and mode 0600 keeps the
  // output to the owner.
  int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return "couldn't create log: " + errno_text();
  // One open file for both streams, so their writes never overwrite each other.
  int err = ::fcntl(out, F_DUPFD_CLOEXEC, 0);
  if (err < 0) {
    // Saved before close, which may overwrite errno.
    std::string e = errno_text();
    ::close(out);
    return e;
  }
  // The parent's two descriptors are closed whether or not the start worked; after a success the
  // log is the child's to write.
  auto started = start_detached(request_command(req), out, err);
  ::close(out);
  ::close(err);
  if (auto* e = std::get_if<std::string>(&started)) return "failed to start: " + *e;
  pid_t pid = std::get<pid_t>(started);
  reap_when_done(pid);
  return BackgroundStart{pid, log.string()};
}

RunCommandResult run_foreground(const RunRequest& req) {
  // Taken before the start, so the reported duration includes launching the process.
  auto start = std::chrono::steady_clock::now();
  auto started = start_child(request_command(req), false);
  if (auto* e = std::get_if<std::string>(&started)) return "failed to start: " + *e;
  Child child = std::get<Child>(started);
  const std::string source = req.source;
  auto waited = wait_with_timeout(child, std::chrono::seconds(req.timeout_seconds),
                                  [&source] { return is_cancelled(source); });
  if (auto* e = std::get_if<std::string>(&waited)) return *e;
  auto& out = std::get<CommandOutput>(waited);
  // Output collected before a cancel is dropped; after a timeout it is kept and returned with
  // timed_out set.
  if (out.end == WaitEnd::Cancelled) return std::string("Stopped at your request (the command and its child processes were ended).");
  FinishedCommand done;
  done.stdout_text = std::move(out.stdout_text);
  done.stdout_truncated = out.stdout_truncated;
  done.stderr_text = std::move(out.stderr_text);
  done.stderr_truncated = out.stderr_truncated;
  // A command that ends with "exit 3" gives 3; one killed by a signal leaves exit_code empty.
  if (out.status && WIFEXITED(*out.status)) done.exit_code = WEXITSTATUS(*out.status);
  done.timed_out = out.end == WaitEnd::TimedOut;
  done.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  return done;
}

}  // namespace

ShellCommand agent_shell_command(const std::string& command) {
  ShellCommand cmd = build_shell_command(command);
  // The app reads the transcription key under either name.
  cmd.unset_env.insert(cmd.unset_env.end(), {"TROVIK_GROQ_API_KEY", "GROQ_API_KEY"});
  return cmd;
}

ShellCommand looking_git_command(const std::string& command, const std::string& folder) {
  ShellCommand cmd = agent_shell_command(command);
  auto guards = git::guarded_environment(git::repository_settings(folder));
  cmd.env.insert(cmd.env.end(), guards.begin(), guards.end());
  return cmd;
}

std::optional<fs::path> background_log_dir() { return private_temp_folder("trovik-agent-logs"); }

std::optional<std::string> machine_danger_refusal(const std::string& command) {
  if (load_guard_config().unrestricted) return std::nullopt;
  auto reason = machine_danger_reason(command);
  if (!reason) return std::nullopt;
  return "Refused: this looks like " + *reason + ". I won't run destructive commands automatically.";
}

RunCommandResult run_command_task(const RunRequest& req) {
  if (req.cwd) {
    std::error_code ec;
    // The error_code overload reports a folder that cannot be examined as false where the other
    // would throw.
    if (!fs::is_directory(*req.cwd, ec)) return "cwd \"" + *req.cwd + "\" doesn't exist or isn't a folder.";
  }
  return req.background ? start_background(req) : run_foreground(req);
}

}  // namespace trovik::agent

#pragma once
// Shell processes that run in a process group of their own, captured with a
// bounded memory footprint, and killed together with everything they started.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace trovik::agent {

struct ShellCommand {
  std::string program;
  std::vector<std::string> args;
  // Added to (and overriding) the inherited environment, in order.
  std::vector<std::pair<std::string, std::string>> env;
  // Removed from the inherited environment.
  std::vector<std::string> unset_env;
  std::optional<std::string> cwd;
  // A session of its own: no controlling terminal to type into.
  bool new_session = false;
  // A descriptor the program gets as its descriptor 3 (the boundary's
  // rules); whoever owns it keeps it open while the pointer lives.
  std::shared_ptr<const int> passed_fd;
};

ShellCommand build_shell_command(const std::string& command);

struct Child {
  pid_t pid = -1;
  int stdin_fd = -1;  // -1 when standard input is the null device
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// Starts the command with pipes for output (and for input when asked), as the
// leader of a new process group that is killed if the app ends first. The
// error is the system's text.
std::variant<Child, std::string> start_child(const ShellCommand& cmd, bool pipe_stdin);
// Starts the command with input from the null device and both outputs on
// the given descriptors (the caller keeps and closes them); no pipes.
std::variant<pid_t, std::string> start_detached(const ShellCommand& cmd, int stdout_fd, int stderr_fd);

// Writes `text` whole to the child's input on its own thread, then closes it,
// so a child that never reads cannot hold the caller up.
void feed_stdin(Child& child, std::string text);

enum class WaitEnd { Done, TimedOut, Cancelled };

struct CommandOutput {
  std::string stdout_text;
  bool stdout_truncated = false;
  std::string stderr_text;
  bool stderr_truncated = false;
  std::optional<int> status;  // waitpid status when the process ended by itself
  WaitEnd end = WaitEnd::Done;
};

constexpr std::size_t kStreamCap = 262144;
constexpr std::size_t kStreamHead = 16384;
constexpr std::size_t kStreamTail = 245760;

// Polls every 60 ms; the predicate is asked before the deadline each time.
// Answers "wait failed: {}" when the process cannot be queried.
std::variant<CommandOutput, std::string> wait_with_timeout(Child& child, std::chrono::milliseconds timeout,
                                                           const std::function<bool()>& give_up);

// The leader's wait status once it has ended, reaped; nothing while it runs.
std::optional<int> reap_if_ended(Child& child);

// Ends the child's whole process group and reaps the child.
void kill_process_tree(Child& child);

}  // namespace trovik::agent

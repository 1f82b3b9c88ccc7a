#pragma once
// One shell command line of the agent: in the foreground with both streams
// captured and a deadline, or detached with its output in a log file.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "agent/process/boundary.hpp"
#include "agent/process/shell_process.hpp"

namespace trovik::agent {

// The app's own credential never reaches what the model runs.
ShellCommand agent_shell_command(const std::string& command);
// The same for a git line that only looks, run in `folder`: its git can
// neither fetch nor run a program that the repository's own files name.
ShellCommand looking_git_command(const std::string& command, const std::string& folder);

struct RunRequest {
  std::string command;  // trimmed
  std::string source;   // the run whose cancel request ends the command
  std::optional<std::string> cwd;
  int timeout_seconds = 45;
  bool background = false;
  // The places the command may reach; nothing: it runs outside the boundary.
  std::optional<boundary::Places> places{};
};

struct BackgroundStart {
  pid_t pid = -1;
  std::string log_path;
};

struct FinishedCommand {
  std::string stdout_text;
  bool stdout_truncated = false;
  std::string stderr_text;
  bool stderr_truncated = false;
  std::optional<int> exit_code;  // only for a normal exit
  bool timed_out = false;
  std::uint64_t duration_ms = 0;
};

using RunCommandResult = std::variant<BackgroundStart, FinishedCommand, std::string>;

// Blocks until the command ends (foreground) or has started (background).
RunCommandResult run_command_task(const RunRequest& req);

// <tmp>/trovik-agent-logs, owner-only; nothing when no private folder can be had.
std::optional<std::filesystem::path> background_log_dir();

// The "Refused: ..." text of the executors when the machine-level danger
// list names the command and the user has not lifted it; else nothing.
std::optional<std::string> machine_danger_refusal(const std::string& command);

}  // namespace trovik::agent

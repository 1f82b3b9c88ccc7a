/*
 * Looks a helper program up in PATH, runs it directly with a time limit and returns what it
 * printed, folding a failed lookup, start, wait or exit status into the same empty result.
 */
#include "agent/process/desktop_program.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <variant>

#include "agent/process/shell_process.hpp"

namespace trovik::agent {

std::optional<std::string> find_on_path(const std::string& name) {
  // A name with a slash is refused, so only the PATH folders decide what is found.
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (true) {
    auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty PATH entry, which shells take as the current folder, is skipped.
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      struct stat st {};
      // The regular-file test is needed because a folder can pass X_OK too.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::optional<std::string> desktop_program_output(const std::string& name, const std::vector<std::string>& args,
                                                  std::chrono::milliseconds limit) {
  auto program = find_on_path(name);
  if (!program) return std::nullopt;
  ShellCommand cmd;
  cmd.program = *program;
  cmd.args = args;
  auto started = start_child(cmd, false);
  if (std::holds_alternative<std::string>(started)) return std::nullopt;
  auto& child = std::get<Child>(started);
  auto waited = wait_with_timeout(child, limit, nullptr);
  auto* out = std::get_if<CommandOutput>(&waited);
  // WIFEXITED comes first: a child ended by a signal has no exit code to read.
  if (!out || out->end != WaitEnd::Done || !out->status || !WIFEXITED(*out->status) || WEXITSTATUS(*out->status) != 0)
    return std::nullopt;
  return std::move(out->stdout_text);
}

}  // namespace trovik::agent

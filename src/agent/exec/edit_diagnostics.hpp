#pragma once
// A quick syntax or type check of a file the agent just wrote, chosen by its
// extension, so the model sees the errors it made at once.
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/tool_base/outcome.hpp"

namespace trovik::agent {

struct EditDiagnostics {
  std::vector<std::string> problems;  // at most 10, each at most 240 characters
  std::optional<std::string> note;
  std::string checker;
};

struct CheckerOutput {
  bool exited_ok = false;  // ended normally, not by a signal
  int code = 0;
  std::string output;  // standard error, a line feed, standard output
};

struct CheckerCommand {
  std::string program;  // an absolute path, or looked up on PATH
  std::vector<std::string> args;
};

// Nothing when the program cannot be started or waited for, or runs past `limit`.
std::optional<CheckerOutput> run_checker(const CheckerCommand& cmd, const std::optional<std::filesystem::path>& cwd,
                                         std::chrono::milliseconds limit);

std::optional<EditDiagnostics> syntax_check_task(const std::filesystem::path& path);
std::optional<EditDiagnostics> typescript_check(const std::filesystem::path& path);
std::optional<std::filesystem::path> find_tsconfig(const std::filesystem::path& path);
// The nearest node_modules/typescript/bin/tsc above `project`, not looking past
// a folder another user owns or may write to.
std::optional<std::filesystem::path> find_project_tsc(const std::filesystem::path& project);

std::vector<std::string> first_output_lines(std::string_view output);
std::vector<std::string> node_error_lines(std::string_view output);
std::vector<std::string> rust_error_lines(std::string_view output);
bool tsc_error_for_file(std::string_view line, std::string_view lower_file_name);

nlohmann::json attach_edit_diagnostics(const EditDiagnostics& d);

// The post-edit check of write_file and edit_file: adds "diagnostics" to a
// successful outcome of a file outside the scratch folder.
void run_edit_diagnostics(const nlohmann::json& args, ToolOutcome& outcome);

}  // namespace trovik::agent

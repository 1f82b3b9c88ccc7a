#include "agent/exec/edit_diagnostics.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "agent/cmdsafety/classify.hpp"
#include "agent/exec/file_text.hpp"
#include "agent/paths.hpp"
#include "agent/process/desktop_program.hpp"
#include "agent/process/shell_process.hpp"
#include "agent/tool_base/path_checks.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace trovik::agent {
namespace {

constexpr std::uint64_t kCheckSizeCap = 1000000;

template <class Keep>
std::vector<std::string> filter_lines(std::string_view output, Keep keep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= output.size() && out.size() < 10) {
    std::size_t nl = output.find('\n', start);
    std::string_view line = output.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    line = util::trim_unicode(line);
    if (keep(line)) out.push_back(util::truncate_chars(line, 240));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

bool begins(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string extension_lower(const fs::path& path) {
  std::string name = path.filename().string();
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return lower_text(utf8_lossy(name.substr(dot + 1)));
}

bool trusted_folder(const fs::path& dir) {
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && st.st_uid == ::getuid() && !(st.st_mode & S_IWOTH);
}

std::optional<EditDiagnostics> check_json(const fs::path& path) {
  auto bytes = read_regular_file(path.string(), kCheckSizeCap);
  auto* text = std::get_if<std::string>(&bytes);
  if (!text || !util::is_valid_utf8(*text)) return std::nullopt;
  EditDiagnostics d{{}, std::nullopt, "json"};
  try {
    auto parsed = json::parse(*text);
    (void)parsed;
  } catch (const json::exception& e) {
    d.problems.push_back(util::truncate_chars("invalid JSON: " + std::string(e.what()), 240));
  }
  return d;
}

std::optional<EditDiagnostics> check_python(const fs::path& path) {
  std::optional<CheckerOutput> out;
  // Debian ships python3 only; "python" is the fallback for other systems.
  for (const char* python : {"python3", "python"}) {
    if (!find_on_path(python)) continue;
    out = run_checker({python, {"-m", "py_compile", path.string()}}, std::nullopt, 12s);
    break;
  }
  if (!out) return std::nullopt;
  bool ok = out->exited_ok && out->code == 0;
  if (!ok && out->output.find("was not found") != std::string::npos) return std::nullopt;
  return EditDiagnostics{ok ? std::vector<std::string>{} : first_output_lines(out->output), std::nullopt, "py_compile"};
}

}  // namespace

std::optional<CheckerOutput> run_checker(const CheckerCommand& cmd, const std::optional<fs::path>& cwd,
                                         std::chrono::milliseconds limit) {
  auto program = cmd.program.starts_with('/') ? std::optional(cmd.program) : find_on_path(cmd.program);
  if (!program) return std::nullopt;
  ShellCommand sc;
  sc.program = *program;
  sc.args = cmd.args;
  sc.env = {{"NO_COLOR", "1"}};
  if (cwd) sc.cwd = cwd->string();
  auto started = start_child(sc, false);
  auto* child = std::get_if<Child>(&started);
  if (!child) return std::nullopt;
  auto waited = wait_with_timeout(*child, limit, [] { return false; });
  auto* out = std::get_if<CommandOutput>(&waited);
  if (!out || out->end != WaitEnd::Done || !out->status) return std::nullopt;
  CheckerOutput result;
  result.exited_ok = WIFEXITED(*out->status);
  result.code = result.exited_ok ? WEXITSTATUS(*out->status) : 0;
  result.output = out->stderr_text + "\n" + out->stdout_text;
  return result;
}

std::vector<std::string> first_output_lines(std::string_view output) {
  return filter_lines(output, [](std::string_view l) { return !l.empty(); });
}

std::vector<std::string> node_error_lines(std::string_view output) {
  return filter_lines(output,
                      [](std::string_view l) { return !l.empty() && !begins(l, "at ") && !begins(l, "Node.js"); });
}

std::vector<std::string> rust_error_lines(std::string_view output) {
  return filter_lines(output, [](std::string_view l) { return begins(l, "error") || begins(l, "-->"); });
}

bool tsc_error_for_file(std::string_view line, std::string_view lower_file_name) {
  std::string low = lower_text(std::string(line));
  for (auto& c : low)
    if (c == '\\') c = '/';
  return low.find(std::string(lower_file_name) + "(") != std::string::npos;
}

std::optional<fs::path> find_tsconfig(const fs::path& path) {
  fs::path dir = path.parent_path();
  for (int i = 0; i < 8 && !dir.empty(); ++i) {
    struct stat st {};
    if (::stat((dir / "tsconfig.json").c_str(), &st) == 0) return dir;
    fs::path up = dir.parent_path();
    if (up == dir) break;
    dir = up;
  }
  return std::nullopt;
}

std::optional<fs::path> find_project_tsc(const fs::path& project) {
  for (fs::path dir = project; !dir.empty(); dir = dir.parent_path()) {
    // A folder someone else controls could plant a compiler for us to run.
    if (!trusted_folder(dir)) return std::nullopt;
    fs::path tsc = dir / "node_modules" / "typescript" / "bin" / "tsc";
    struct stat st {};
    if (::stat(tsc.c_str(), &st) == 0) return tsc;
    if (dir.parent_path() == dir) break;
  }
  return std::nullopt;
}

std::optional<EditDiagnostics> typescript_check(const fs::path& path) {
  auto project = find_tsconfig(path);
  if (!project) return std::nullopt;
  auto tsc = find_project_tsc(*project);
  if (!tsc) return std::nullopt;
  std::string config = "tsconfig.json";
  if (auto text = read_regular_file((*project / "tsconfig.json").string(), kReadFileCap);
      std::holds_alternative<std::string>(text) && std::get<std::string>(text).find("\"references\"") != std::string::npos) {
    struct stat st {};
    if (::stat((*project / "tsconfig.app.json").c_str(), &st) == 0) config = "tsconfig.app.json";
  }
  auto out = run_checker({"node", {tsc->string(), "--noEmit", "--pretty", "false", "-p", config}}, project, 40s);
  if (!out) return std::nullopt;
  std::string name = path.filename().string();
  if (name.empty()) return std::nullopt;
  std::string needle = lower_text(utf8_lossy(name));
  std::size_t total = 0;
  EditDiagnostics d{{}, std::nullopt, "tsc"};
  std::string_view all = out->output;
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t nl = all.find('\n', start);
    std::string_view line = all.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (line.find("error TS") != std::string_view::npos) {
      ++total;
      if (d.problems.size() < 10 && tsc_error_for_file(line, needle))
        d.problems.push_back(util::truncate_chars(util::trim_unicode(line), 240));
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (total > d.problems.size())
    d.note = std::to_string(total - d.problems.size()) +
             " other TypeScript error(s) exist elsewhere in the project (not necessarily from this edit).";
  return d;
}

std::optional<EditDiagnostics> syntax_check_task(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kCheckSizeCap)
    return std::nullopt;
  std::string ext = extension_lower(path);
  if (ext == "js" || ext == "mjs" || ext == "cjs") {
    auto out = run_checker({"node", {"--check", path.string()}}, std::nullopt, 12s);
    if (!out) return std::nullopt;
    EditDiagnostics d{out->exited_ok && out->code == 0 ? std::vector<std::string>{} : node_error_lines(out->output),
                      std::nullopt, "node --check"};
    if (d.problems.empty() && find_tsconfig(path))
      if (auto ts = typescript_check(path)) return ts;
    return d;
  }
  if (ext == "ts" || ext == "tsx" || ext == "jsx") return typescript_check(path);
  if (ext == "py") return check_python(path);
  if (ext == "rs") {
    auto out = run_checker({"rustfmt", {"--edition", "2021", "--check", path.string()}}, std::nullopt, 12s);
    if (!out) return std::nullopt;
    return EditDiagnostics{rust_error_lines(out->output), "Syntax only: run cargo check for type errors.",
                           "rustfmt (syntax)"};
  }
  if (ext == "json") return check_json(path);
  return std::nullopt;
}

json attach_edit_diagnostics(const EditDiagnostics& d) {
  if (!d.problems.empty())
    return {{"checker", d.checker},
            {"ok", false},
            {"problems", d.problems},
            {"note", d.note.value_or("")},
            {"fix", "Your edit left errors in this file. Fix them now (read_file the lines, then edit_file) before "
                    "moving on."}};
  json out = {{"checker", d.checker}, {"ok", true}};
  if (d.note) out["note"] = *d.note;
  return out;
}

void run_edit_diagnostics(const json& args, ToolOutcome& outcome) {
  if (outcome.is_error()) return;
  if (!args.is_object() || !args.contains("path") || !args["path"].is_string()) return;
  fs::path path = resolve_agent_path(args["path"].get<std::string>());
  if (is_under_dir(path, scratch_dir())) return;
  std::optional<EditDiagnostics> found;
  try {
    found = syntax_check_task(path);
  } catch (const std::exception&) {
    return;  // a failed check never turns the edit into an error
  }
  if (!found) return;
  if (!outcome.value.is_object()) outcome.value = json{{"result", outcome.value}};
  if (!found->problems.empty())
    outcome.text += " - " + std::to_string(found->problems.size()) + " problem(s) found by " + found->checker;
  outcome.value["diagnostics"] = attach_edit_diagnostics(*found);
}

}  // namespace trovik::agent

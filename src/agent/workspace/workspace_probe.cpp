#include "agent/workspace/workspace_probe.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <set>

#include "agent/exec/edit_diagnostics.hpp"
#include "agent/guard/work_folders.hpp"
#include "git/git_run.hpp"
#include "util/regular_file.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"
#include "util/json_depth.hpp"

namespace trovik::agent {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kTools[] = {"node",   "npm",    "pnpm", "yarn", "bun",    "python", "py", "pip", "cargo",
                                  "rustc",  "go",     "dotnet", "java", "docker", "git",  "gh", "winget"};
constexpr std::size_t kProbesAtOnce = 6;
// A manifest is a few KiB; one past this is no manifest the probe reads.
constexpr std::uint64_t kManifestCap = 1u << 20;
constexpr auto kVersionLimit = std::chrono::seconds(6);

bool has_entry(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

std::vector<std::string> entry_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(util::lossy_utf8(it->path().filename().string()));
  return names;
}

std::string run_script(const std::string& manager, const std::string& script) {
  if (manager == "pnpm") return "pnpm run " + script;
  if (manager == "yarn") return "yarn " + script;
  if (manager == "bun") return "bun run " + script;
  return script == "test" ? "npm test" : "npm run " + script;
}

struct Probe {
  json kinds = json::array(), scripts = json::object(), env_files = json::array(), commands = json::object(),
       notes = json::array();
  void set_if_absent(const char* key, const std::string& value) {
    if (!commands.contains(key)) commands[key] = value;
  }
};

// A project's manifest as a file of the project: through a link only to a
// regular file inside the folder, never waiting on a FIFO or reading a
// device, at most kManifestCap bytes; anything else counts as absent.
std::optional<std::string> read_manifest(const fs::path& d, const char* name) {
  std::error_code ec;
  const fs::path file = d / name;
  if (fs::is_symlink(file, ec)) {
    auto target = fs::canonical(file, ec);
    if (ec) return std::nullopt;
    auto folder = fs::canonical(d, ec);
    if (ec) return std::nullopt;
    auto inside = target.lexically_relative(folder);
    if (inside.empty() || *inside.begin() == "..") return std::nullopt;
  }
  auto read = util::read_regular_file(file.string(), kManifestCap + 1, kManifestCap);
  if (!read || read->bytes.size() > kManifestCap) return std::nullopt;  // grew past the cap while read
  return std::move(read->bytes);
}

void probe_node(const fs::path& d, Probe& p) {
  auto text = read_manifest(d, "package.json");
  if (!text) return;
  json pkg = util::parse_bounded_json(*text);
  if (pkg.is_discarded()) return;
  std::string manager = "npm";
  for (auto [lock, name] : {std::pair{"pnpm-lock.yaml", "pnpm"}, {"yarn.lock", "yarn"}, {"bun.lockb", "bun"},
                            {"bun.lock", "bun"}})
    if (has_entry(d / lock)) {
      manager = name;
      break;
    }
  p.kinds.push_back("Node.js (" + manager + ")");
  std::set<std::string> deps;
  if (pkg.is_object())
    for (const char* key : {"dependencies", "devDependencies"})
      if (pkg.contains(key) && pkg[key].is_object())
        for (const auto& [name, _] : pkg[key].items()) deps.insert(name);
  for (auto [package, kind] : {std::pair{"next", "Next.js"}, {"react", "React"}, {"vue", "Vue"}, {"svelte", "Svelte"},
                               {"vite", "Vite"}, {"express", "Express"}, {"@tauri-apps/cli", "Tauri"},
                               {"typescript", "TypeScript"}, {"tailwindcss", "Tailwind"}})
    if (deps.contains(package)) p.kinds.push_back(kind);
  if (pkg.is_object() && pkg.contains("scripts") && pkg["scripts"].is_object()) {
    const json& scripts = pkg["scripts"];
    std::size_t kept = 0;
    for (const auto& [name, value] : scripts.items()) {
      if (kept++ == 30) break;
      p.scripts[name] = util::truncate_chars(value.is_string() ? value.get<std::string>() : "", 90);
    }
    const std::vector<std::pair<const char*, std::vector<const char*>>> purposes = {
        {"build", {"build"}},
        {"test", {"test", "test:unit"}},
        {"lint", {"lint"}},
        {"typecheck", {"typecheck", "type-check", "check"}},
        {"dev", {"dev", "start", "serve"}}};
    for (const auto& [purpose, names] : purposes)
      for (const char* name : names)
        if (scripts.contains(name)) {
          p.commands[purpose] = run_script(manager, name);
          break;
        }
  }
  if (!has_entry(d / "node_modules")) {
    p.commands["install"] = manager + " install";
    p.notes.push_back(
        "node_modules is missing: run the install command first (it can take a minute - use timeout_seconds 300).");
  }
  if (has_entry(d / "tsconfig.json")) p.set_if_absent("typecheck", "npx tsc --noEmit");
}

void probe_others(const fs::path& d, Probe& p) {
  bool cargo_here = has_entry(d / "Cargo.toml");
  if (cargo_here || has_entry(d / "src-tauri" / "Cargo.toml")) {
    p.kinds.push_back("Rust (cargo)");
    std::string suffix = cargo_here ? "" : " (run in src-tauri)";
    p.set_if_absent("check", "cargo check" + suffix);
    p.set_if_absent("test", "cargo test" + suffix);
    p.notes.push_back(
        "A cold cargo build is slow (minutes): run it with job_start or timeout_seconds 300, and prefer `cargo check` "
        "while iterating.");
  }
  if (has_entry(d / "pyproject.toml") || has_entry(d / "requirements.txt") || has_entry(d / "setup.py")) {
    p.kinds.push_back("Python");
    p.notes.push_back(has_entry(d / ".venv") || has_entry(d / "venv")
                          ? "A virtual environment exists (.venv/venv): use its python rather than the global one."
                          : "No virtual environment found: create one before installing packages (python -m venv .venv).");
    p.set_if_absent("test", "python -m pytest");
  }
  if (has_entry(d / "go.mod")) {
    p.kinds.push_back("Go");
    p.set_if_absent("build", "go build ./...");
    p.set_if_absent("test", "go test ./...");
  }
  if (has_entry(d / "Makefile")) p.kinds.push_back("Makefile");
  if (has_entry(d / "docker-compose.yml") || has_entry(d / "docker-compose.yaml") || has_entry(d / "compose.yaml")) {
    p.kinds.push_back("Docker Compose");
    p.set_if_absent("services", "docker compose up (long-running: use job_start)");
  }
  auto names = entry_names(d);
  if (std::any_of(names.begin(), names.end(), [](const std::string& n) {
        auto ext = fs::path(n).extension();
        return ext == ".csproj" || ext == ".sln";
      })) {
    p.kinds.push_back(".NET");
    p.set_if_absent("build", "dotnet build");
    p.set_if_absent("test", "dotnet test");
  }
  for (const auto& n : entry_names(d))
    if (n.starts_with(".env")) p.env_files.push_back(n);
  if (!p.env_files.empty())
    p.notes.push_back(
        "Env files exist (names listed). Their contents are secrets: read a value only if a task needs it, and never "
        "paste one into an answer.");
}

std::vector<std::string> non_blank_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    if (!util::trim_unicode(line).empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::optional<std::pair<std::string, std::string>> version_of(const std::string& name, const fs::path& program) {
  auto out = run_checker({program.string(), {name == "go" ? "version" : "--version"}}, std::nullopt, kVersionLimit);
  if (!out) return std::nullopt;
  if (out->output.find("was not found") != std::string::npos && !(out->exited_ok && out->code == 0))
    return std::pair{name, std::string()};
  auto lines = non_blank_lines(out->output);
  return std::pair{name, lines.empty() ? std::string("installed")
                                       : util::truncate_chars(util::trim_unicode(lines.front()), 60)};
}

std::optional<fs::path> tool_on_path(const std::vector<fs::path>& folders, const std::string& name) {
  for (const auto& f : folders) {
    std::error_code ec;
    if (fs::is_regular_file(f / name, ec)) return f / name;
  }
  return std::nullopt;
}

}  // namespace

json probe_workspace(const fs::path& d) {
  Probe p;
  probe_node(d, p);
  probe_others(d, p);
  return {{"path", util::lossy_utf8(d.string())}, {"kinds", p.kinds},          {"scripts", p.scripts},
          {"env_files", p.env_files},             {"suggested_commands", p.commands}, {"notes", p.notes}};
}

bool holds_project(const fs::path& dir) { return !probe_workspace(dir)["kinds"].empty(); }

namespace {
// The guard's working folders know a project by the kinds the probe finds.
const bool g_recognizer_set = (set_project_recognizer(holds_project), true);
}  // namespace

std::string strip_url_credentials(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  auto at = url.find('@', scheme + 3);
  if (at == std::string::npos) return url;
  return url.substr(0, scheme + 3) + url.substr(at + 1);
}

json git_probe(const fs::path& d) {
  // Nothing the repository's own configuration names is run.
  const std::string folder = d.string();
  auto status = git::git_output(folder, {"status", "--porcelain=v1", "-b", "--ignore-submodules=all"},
                                git::repository_settings(folder), std::chrono::seconds(10));
  if (!status) return {{"repository", "unknown (git not available)"}};
  if (!status->success) return {{"repository", false}};
  auto lines = non_blank_lines(git::text_of(status->out));
  std::string branch = lines.empty() ? "" : lines.front();
  while (branch.starts_with("## ")) branch.erase(0, 3);
  std::size_t changed = lines.empty() ? 0 : lines.size() - 1;
  json origin = nullptr;
  auto remote = git::git_output(folder, {"remote", "get-url", "origin"}, {}, std::chrono::seconds(5));
  if (remote && remote->success)
    origin = strip_url_credentials(std::string(util::trim_unicode(git::text_of(remote->out))));
  return {{"repository", true}, {"branch", branch}, {"changed_files", changed}, {"clean", changed == 0},
          {"origin", origin}};
}

FoundTools find_tools_on_path() {
  std::vector<fs::path> folders;
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    while (true) {
      auto colon = rest.find(':');
      auto part = rest.substr(0, colon);
      if (!part.empty()) folders.emplace_back(std::string(part));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  std::vector<std::pair<std::string, fs::path>> located;
  for (const char* tool : kTools)
    if (auto p = tool_on_path(folders, tool)) located.emplace_back(tool, *p);
  FoundTools out;
  for (std::size_t group = 0; group < located.size(); group += kProbesAtOnce) {
    std::vector<std::future<std::optional<std::pair<std::string, std::string>>>> probes;
    for (std::size_t i = group; i < std::min(located.size(), group + kProbesAtOnce); ++i)
      probes.push_back(std::async(std::launch::async, version_of, located[i].first, located[i].second));
    for (std::size_t i = 0; i < probes.size(); ++i) {
      auto result = probes[i].get();
      if (!result)
        out.slow.push_back(located[group + i].first);
      else if (!result->second.empty())
        out.found.push_back(*result);
    }
  }
  return out;
}

json render_workspace_facts(const FoundTools& tools) {
  json facts = json::object();
  for (const auto& [name, version] : tools.found) facts[name] = version;
  return facts;
}

}  // namespace trovik::agent

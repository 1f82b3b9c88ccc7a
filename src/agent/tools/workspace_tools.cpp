// inspect_workspace: the file probe with git and the tool search side by
// side, then the notes that join them.
#include <algorithm>
#include <future>

#include "agent/paths.hpp"
#include "agent/tool_base/args.hpp"
#include "agent/tools/tool_family.hpp"
#include "agent/workspace/workspace_probe.hpp"
#include "util/text.hpp"
#include "util/log.hpp"

namespace trovik::agent {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A tool that answered too slowly is on PATH all the same.
bool has_tool(const FoundTools& tools, const std::string& name) {
  return std::any_of(tools.found.begin(), tools.found.end(), [&](const auto& t) { return t.first == name; }) ||
         std::find(tools.slow.begin(), tools.slow.end(), name) != tools.slow.end();
}

json joined_notes(const json& probe, const json& git, const FoundTools& tools) {
  json notes = json::array();
  if (probe.contains("notes"))
    for (const auto& n : probe["notes"])
      if (n.is_string()) notes.push_back(n);
  const json& kinds = probe.contains("kinds") ? probe["kinds"] : json::array();
  if (!kinds.empty() && kinds[0].is_string()) {
    const auto& first = kinds[0].get_ref<const std::string&>();
    for (const char* manager : {"pnpm", "yarn", "bun"})
      if (first.find(manager) != std::string::npos) {
        if (!has_tool(tools, manager))
          notes.push_back(std::string("The project uses ") + manager + " but it is not installed (npm i -g " +
                          manager + " or corepack enable).");
        break;
      }
  }
  if (std::any_of(kinds.begin(), kinds.end(),
                  [](const json& k) { return k.is_string() && k.get<std::string>().starts_with("Node"); }) &&
      !has_tool(tools, "node"))
    notes.push_back("Node.js is not installed or not on PATH.");
  if (!tools.slow.empty()) {
    std::string names;
    for (const auto& s : tools.slow) names += (names.empty() ? "" : ", ") + s;
    notes.push_back(names +
                    " did not report a version within 6 s (installed, but slow to start - a first run can take a "
                    "while).");
  }
  if (git.contains("clean") && git["clean"] == false)
    notes.push_back(
        "The git tree has uncommitted changes: they may be the user's own work - do not discard or reformat them.");
  return notes;
}

ToolOutcome tool_inspect_workspace(ToolContext&, const json& args) {
  std::string given(util::trim_unicode(text_arg(args, "path")));
  if (given.empty())
    return outcome_error(
        "path is required: the project folder (the one in [Project folder: ...], or any folder you are about to work "
        "in).");
  fs::path dir = resolve_agent_path(given);
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    return outcome_error("\"" + util::lossy_utf8(dir.string()) +
                         "\" is not a folder that exists. list_directory its parent to find the right one.");
  auto tools_job = std::async(std::launch::async, find_tools_on_path);
  auto git_job = std::async(std::launch::async, [dir] { return std::pair{probe_workspace(dir), git_probe(dir)}; });
  FoundTools tools;
  json probe = json::object(), git = json::object();
  try {
    tools = tools_job.get();
  } catch (const std::exception& e) {
    util::log_warn("workspace", std::string("could not look for tools on PATH: ") + e.what());
  }
  try {
    std::tie(probe, git) = git_job.get();
  } catch (const std::exception& e) {
    util::log_warn("workspace", std::string("could not probe the folder: ") + e.what());
  }
  probe["notes"] = joined_notes(probe, git, tools);
  probe["toolchain"] = render_workspace_facts(tools);
  probe["git"] = git;
  probe["how_to_run"] =
      "Pass the folder as run_command's cwd. Finite commands (install/build/test) -> run_command with "
      "timeout_seconds; servers and watchers -> job_start with ready_when.";
  std::string kinds;
  if (probe.contains("kinds"))
    for (const auto& k : probe["kinds"])
      if (k.is_string()) kinds += (kinds.empty() ? "" : ", ") + k.get<std::string>();
  ToolOutcome out;
  out.text = "inspected " + util::lossy_utf8(dir.string()) + " - " + (kinds.empty() ? "no known project type" : kinds);
  out.value = probe;
  return out;
}

}  // namespace

std::vector<ToolEntry> workspace_tools() {
  return {{tool_declaration(
               "inspect_workspace",
               "Understand a project folder BEFORE running anything in it: which tools are installed (node, npm, pnpm, "
               "python, cargo, git, docker... with versions), what kind of project it is, its package.json scripts "
               "and the package manager its lockfile implies, git branch and whether the tree is dirty, which .env "
               "files exist (names only), and the exact install / build / test / dev commands to use. Call it first "
               "in any coding or terminal task on a project you have not worked in yet this run - it prevents the "
               "usual wrong-folder, wrong-package-manager and missing-install failures.",
               {{"path", tool_prop("string", "Absolute project folder.")}}, {"path"}),
           tool_inspect_workspace}};
}

}  // namespace trovik::agent

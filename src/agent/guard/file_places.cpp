/*
 * Judges a file tool's call by where it lands on disk. file_tool_places rebuilds the path the
 * executor will use and gives one or two places for it, and judge_file_tool tests those against
 * the settings folder, private places, git folders, the protected parts of the home folder and
 * finally the rules for deletes and overwrites. Refusals are tested before risks, so a call that
 * fits both is refused. The path handling here has to stay in step with the executors, or the
 * place judged is not the place touched.
 */
#include "agent/guard/file_places.hpp"

#include <glib.h>

#include <algorithm>

#include "agent/cmdsafety/line_judge.hpp"
#include "agent/cmdsafety/places.hpp"
#include "agent/cmdsafety/reasons.hpp"
#include "agent/paths.hpp"
#include "agent/tool_base/path_checks.hpp"
#include "store/store.hpp"
#include "util/text.hpp"

namespace fs = std::filesystem;

namespace trovik::agent {
namespace {

bool one_of(const std::string& s, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return s == n; });
}

// This list and the one below decide which tools are judged at all: a tool in neither has no
// places and comes out as Safe.
bool writes_files(const std::string& tool) {
  return one_of(tool, {"write_file", "edit_file", "delete_file", "download_file", "create_document"});
}

bool reads_files(const std::string& tool) {
  return one_of(tool, {"read_file", "list_directory", "search_in_files", "find_files"});
}

// A missing or non-string value gives an empty text, the same as an empty path.
std::string path_arg(const nlohmann::json& args, const char* key = "path") {
  if (!args.is_object()) return "";
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : "";
}

// The path the executor will act on, before links are followed.
std::optional<fs::path> executor_path(const std::string& tool, const nlohmann::json& args) {
  if (tool == "find_files") {
    // Its root is taken as given, the home folder when blank.
    std::string root(util::trim_unicode(path_arg(args, "root")));
    if (root.empty()) return home_folder();
    // A relative root is taken from the process's current folder, not through resolve_agent_path
    // like the other tools' paths.
    return fs::absolute(root);
  }
  std::string raw = path_arg(args, tool == "search_in_files" ? "folder" : "path");
  if (tool == "search_in_files") raw = std::string(util::trim_unicode(raw));
  // download_file and create_document trim the path; the others leave that to the resolver.
  if (tool == "download_file" || tool == "create_document") raw = std::string(util::trim_unicode(raw));
  // With no path there is no place to judge, so the call passes this check.
  if (raw.empty()) return std::nullopt;
  fs::path path = resolve_agent_path(raw);
  // The document gets its ending before it is judged: "a.txt" is judged as "a.docx", while
  // "A.DOCX" stays.
  if (tool == "create_document" && g_ascii_strcasecmp(path.extension().c_str(), ".docx") != 0)
    path.replace_extension(".docx");
  return path;
}

// A folder git uses as a repository: a work tree's .git, a bare repository,
// a submodule's or a worktree's folder under .git.
bool is_git_folder(const fs::path& dir) {
  // The error_code forms make an unreadable folder count as no repository instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(dir / "HEAD", ec) && fs::is_directory(dir / "objects", ec) &&
         fs::is_directory(dir / "refs", ec);
}

bool inside_git_folder(const fs::path& place) {
  for (const auto& part : place)
    if (part == ".git") return true;
  // Finds repositories whose folder is not called .git by looking at each parent on disk: for
  // "/r/x.git/hooks/h" it tests "hooks", then "x.git". The walk stops at the root, or at an empty
  // path if the place is relative.
  for (fs::path dir = place.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
    if (is_git_folder(dir)) return true;
  return false;
}

bool token_file(const fs::path& place) {
  // A prefix test, so "config.json.tmp" counts and "my-config.json" does not.
  const std::string name = place.filename().string();
  // Also the copies a store leaves beside itself (a file moved aside, a temporary file).
  return name.rfind("config.json", 0) == 0 || name.rfind("agent_api.json", 0) == 0;
}

}  // namespace

// weakly_canonical resolves the part that exists and keeps the rest, so a file still to be created
// gets a place too. On an error the path is tidied as text, without following links.
fs::path landing_path(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : out;
}

std::vector<fs::path> file_tool_places(const std::string& tool, const nlohmann::json& args) {
  if (!writes_files(tool) && !reads_files(tool)) return {};
  auto path = executor_path(tool, args);
  if (!path) return {};
  // The first place is the target with its links followed. judge_file_tool relies on that when it
  // takes places.front().
  std::vector<fs::path> places{landing_path(*path)};
  fs::path name = path->lexically_normal().filename();
  // A path ending in a slash, "." or ".." has no last name that could itself be a link.
  if (!name.empty() && name != "." && name != "..") {
    // The parent is resolved but the last name is not. If "/w/l" links to "/d/x", the places are
    // "/d/x" and "/w/l"; for a plain file both come out equal and one is kept.
    fs::path link_itself = landing_path(path->lexically_normal().parent_path()) / name;
    if (link_itself != places.front()) places.push_back(link_itself);
  }
  return places;
}

CommandRisk judge_file_tool(bool unrestricted, const std::string& tool, const nlohmann::json& args,
                            const CommandScene& scene, std::string* fired_place) {
  // Comes before everything else, so the unrestricted setting lifts the refusals below as well.
  if (unrestricted) return {};
  const auto places = file_tool_places(tool, args);
  if (places.empty()) return {};
  const fs::path settings = landing_path(store::config_dir());
  const auto home = home_folder();
  const std::string home_text = home ? landing_path(*home).string() : "";
  // Each verdict other than Safe leaves through here, so fired_place is written exactly when
  // something fired.
  auto fired = [&](const fs::path& place, CommandRisk verdict) {
    if (fired_place) *fired_place = place.string();
    return verdict;
  };
  // Runs over every place before any risk is looked at, so a refusal for the second place wins
  // over a risk for the first.
  for (const auto& place : places) {
    if (!is_under_dir(place, settings)) continue;
    if (writes_files(tool)) return fired(place, {CommandRisk::Refused, refusal(reasons::kOwnSettings)});
    // Reading other files in the settings folder is not refused; it goes on to the private-place
    // test below.
    if (token_file(place))
      return fired(place, {CommandRisk::Refused, refusal(reasons::kOwnToken)});
  }
  if (!writes_files(tool)) {
    for (const auto& place : places)
      if (places::path_uses(place.string(), home_text) & places::kHidden)
        return fired(place, {CommandRisk::Risky, reasons::kKeysRead});
    // Reads end here. The tests that follow concern changes to files.
    return {};
  }
  for (const auto& place : places) {
    if (inside_git_folder(place)) return fired(place, {CommandRisk::Risky, reasons::kRepositoryCode});
    if (protected_home_path(place.string(), home_text)) {
      std::error_code ec;
      // Creating or deleting a file there overwrites nothing.
      bool overwrites = tool != "delete_file" && fs::exists(place, ec);
      return fired(place, {CommandRisk::Risky, overwrites ? reasons::kOverwrite : reasons::kSettings});
    }
  }
  // A delete, or a write over a file that is there, asks as a command's would.
  const bool deletes = tool == "delete_file";
  if (deletes || tool == "write_file" || tool == "edit_file") {
    std::error_code ec;
    const fs::path& place = places.front();
    // symlink_status does not follow a link, so a file counts as present even if it is a link that
    // leads nowhere. A write to a new file overwrites nothing and is not judged; a delete is
    // judged whether or not the file is there.
    if (deletes || fs::exists(fs::symlink_status(place, ec))) {
      CommandRisk verdict = judge_path_change(scene, place.string(), deletes);
      if (verdict.kind != CommandRisk::Safe) return fired(place, verdict);
    }
  }
  return {};
}

}  // namespace trovik::agent

#include "agent/guard/work_folders.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "agent/cmdsafety/places.hpp"
#include "agent/guard/file_places.hpp"
#include "agent/paths.hpp"

namespace trovik::agent {
namespace {

namespace fs = std::filesystem;

std::atomic<bool (*)(const fs::path&)> g_recognizer{nullptr};

std::string home_text() {
  auto home = home_folder();
  return home ? landing_path(*home).string() : std::string();
}

bool holds_project(const fs::path& dir) {
  struct stat st {};
  if (::lstat((dir / ".git").c_str(), &st) == 0) return true;
  auto recognizer = g_recognizer.load();
  return recognizer && recognizer(dir);
}

// The folder holding the project `dir` lies in, up to (not including) the
// home folder or a folder that can never be one.
std::optional<fs::path> project_around(fs::path dir) {
  for (; !dir.empty(); dir = dir.parent_path()) {
    if (never_working_folder(dir)) return std::nullopt;
    if (holds_project(dir)) return dir;
    if (dir == dir.root_path()) break;
  }
  return std::nullopt;
}

void add(std::vector<std::string>& to, const fs::path& p) {
  std::string s = p.string();
  if (std::find(to.begin(), to.end(), s) == to.end()) to.push_back(std::move(s));
}

}  // namespace

void set_project_recognizer(bool (*holds)(const fs::path&)) { g_recognizer = holds; }

bool never_working_folder(const fs::path& canonical) {
  const std::string p = canonical.lexically_normal().string();
  if (p.empty() || p == "/") return true;
  const std::string home = home_text();
  if (!home.empty() && places::at_or_inside(home, p)) return true;  // the home, or above it
  if (!home.empty() && places::at_or_inside(p, home)) {
    std::string_view below = std::string_view(p).substr(std::min(p.size(), home.size() + 1));
    return below.starts_with(".") || (places::home_uses(below) & places::kProtected);
  }
  const auto& system = places::system_folders();
  return std::any_of(system.begin(), system.end(), [&](std::string_view s) { return places::at_or_inside(p, s); });
}

WorkingFolders working_folders(const std::optional<std::string>& project_folder, const std::string& cwd,
                               const std::set<std::string>& allowed) {
  WorkingFolders out;
  if (project_folder && !project_folder->empty()) {
    fs::path p = landing_path(resolve_agent_path(*project_folder));
    if (!never_working_folder(p)) add(out.folders, p);
  }
  add(out.folders, landing_path(scratch_dir()));
  for (const auto& a : allowed)
    if (!never_working_folder(a)) add(out.folders, a);
  if (cwd.empty()) return out;
  fs::path here = landing_path(cwd);
  auto inside = [&](const fs::path& p) {
    return std::any_of(out.folders.begin(), out.folders.end(),
                       [&](const std::string& f) { return places::at_or_inside(p.string(), f); });
  };
  if (inside(here)) return out;
  if (auto project = project_around(here)) {
    add(out.folders, *project);
    return out;
  }
  const std::string home = home_text();
  if (!home.empty() && places::at_or_inside(here.string(), home) && !never_working_folder(here))
    out.unasked = here.string();
  return out;
}

}  // namespace trovik::agent

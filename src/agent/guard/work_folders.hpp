#pragma once
// Where a run may work: the one answer the guard's command rules, the file
// tools and the command boundary all read.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trovik::agent {

struct WorkingFolders {
  // Absolute and canonical: the project folder, the scratch folder, the
  // project the cwd lies in, and the folders the user allowed this run.
  std::vector<std::string> folders;
  // The cwd when it is an ordinary folder of the home that is none of
  // them: the run's first write there asks.
  std::optional<std::string> unasked;
};

// The run's working folders for a command run in `cwd` (empty: none known).
// `allowed` are the folders of the home the user allowed this run.
WorkingFolders working_folders(const std::optional<std::string>& project_folder, const std::string& cwd,
                               const std::set<std::string>& allowed);

// The home folder, a folder above it, "/", a dot-folder of the home or a
// system folder: never a working folder, however it is named.
bool never_working_folder(const std::filesystem::path& canonical);

// How a folder is told to hold a project beyond its .git: the workspace
// probe's manifests, handed over by that module.
void set_project_recognizer(bool (*holds_project)(const std::filesystem::path& dir));

}  // namespace trovik::agent

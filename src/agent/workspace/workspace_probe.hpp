#pragma once
// What a project folder is, found from its files, the tools on PATH and git,
// without running anything of the project.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trovik::agent {

// "path", "kinds", "scripts", "env_files", "suggested_commands", "notes".
nlohmann::json probe_workspace(const std::filesystem::path& dir);
// The folder holds a project of a kind the probe knows (a manifest).
bool holds_project(const std::filesystem::path& dir);
// The git object of the folder.
nlohmann::json git_probe(const std::filesystem::path& dir);
// "https://user:pw@host/x" without what lies between "://" and the first "@" after it.
std::string strip_url_credentials(const std::string& url);

struct FoundTools {
  std::vector<std::pair<std::string, std::string>> found;  // name, version
  std::vector<std::string> slow;
};
// The 17 known tools on PATH with their versions, six probes at a time.
FoundTools find_tools_on_path();
nlohmann::json render_workspace_facts(const FoundTools& tools);

}  // namespace trovik::agent

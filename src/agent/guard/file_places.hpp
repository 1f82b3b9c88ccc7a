#pragma once
// File tools judged by the place they read or write, found as their
// executors will find it, whatever the path's spelling.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/cmdsafety/classify.hpp"

namespace trovik::agent {

// A path with every existing link and ".." taken as the kernel takes them.
std::filesystem::path landing_path(const std::filesystem::path& path);

// Where a file tool's call lands: the path its executor resolves, through
// its links, and the place of a last-component link itself (a delete or a
// rename over it hits the link, a write goes through it). Empty for a tool
// that names no file.
std::vector<std::filesystem::path> file_tool_places(const std::string& tool, const nlohmann::json& args);

// Refused inside the app's own settings folder (and a read of its sign-in
// or API token there); Risky for a read of a private place, a write where
// the command rules protect the home folder or inside a repository's .git
// folder, and a delete or overwrite that a command in `scene` would be
// asked about; else Safe.
CommandRisk judge_file_tool(bool unrestricted, const std::string& tool, const nlohmann::json& args,
                            const CommandScene& scene = {}, std::string* fired_place = nullptr);

}  // namespace trovik::agent

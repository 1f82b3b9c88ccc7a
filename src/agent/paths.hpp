#pragma once
// Turns the many ways a model names a file into one path on this machine.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trovik::agent {

std::optional<std::filesystem::path> home_folder();
// The folder user-dirs.dirs names for XDG_<kind>_DIR, if any.
std::optional<std::filesystem::path> xdg_user_dir(const std::string& kind);
// The folder a single path component names ("Documents", "~", ...), if any.
std::optional<std::filesystem::path> folder_alias_dir(std::string_view name);
std::filesystem::path resolve_agent_path(std::string_view text);

// <tmp>/trovik-agent-scratch, created owner-only (see private_temp_folder).
std::filesystem::path scratch_dir();
// Empties the scratch folder without following links inside it.
void reset_scratch_dir();

// <tmp>/<name> made owner-only. A folder of that name that is a link, not a
// folder, or another user's is never used: then <name>-<uid> is tried.
// Nothing when neither can be had.
std::optional<std::filesystem::path> private_temp_folder(const std::string& name);
// True when `dir` is a real folder (not a link) owned by us with no group or
// other access: the test before trusting anything read from it.
bool is_private_folder(const std::filesystem::path& dir);
// Removes `path` and, when it is a real folder, everything in it; links are
// unlinked, never followed.
void remove_tree_no_follow(const std::filesystem::path& path);

}  // namespace trovik::agent

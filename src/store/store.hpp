#pragma once
// The app's folders and its stores' files: read whole, written whole.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "util/error.hpp"

namespace trovik::store {

// $XDG_CONFIG_HOME when absolute, else $HOME/.config.
std::filesystem::path config_home();
// <config>/trovik
std::filesystem::path config_dir();
// $XDG_DATA_HOME when absolute, else $HOME/.local/share; then /trovik.
std::filesystem::path data_dir();
// $XDG_CACHE_HOME when absolute, else $HOME/.cache; then /trovik.
std::filesystem::path cache_dir();
// TMPDIR, else /tmp.
std::filesystem::path temp_dir();

// A folder of this user's alone: created 0700, narrowed to 0700 when found
// wider; false when it cannot be made so, is a link or is another user's.
bool make_private_folder(const std::filesystem::path& dir);

// <config>/trovik, <data>/trovik and <cache>/trovik, each made private
// (start-up, before anything is written there).
void make_app_folders();

// Writes `bytes` to `path` through a temporary file in the same folder and a
// rename, so readers see the old or the new file, never a half-written one.
// The file is the user's alone (0600), and so is every folder from the
// app's folder down to it, created where missing. The error is the system's
// text (or why a folder on the way is refused), without the path: callers
// say which store failed.
util::Result<void> write_file_atomic(const std::filesystem::path& path, const std::string& bytes);

// Reads a whole file: nothing when it is missing, the system's text when it
// is there but cannot be read (a folder in its place, no permission, an I/O
// error), so that a caller never mistakes an unreadable store for an empty one.
util::Result<std::optional<std::string>> read_file(const std::filesystem::path& path);

}  // namespace trovik::store

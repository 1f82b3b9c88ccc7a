#pragma once
// The app's folders and its stores' files: read whole, written whole.
#include <cstdint>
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
// A link at `path` is replaced by the file (one log line); what it pointed
// to is left as it was.
// The file is the user's alone (0600), and so is every folder from the
// app's folder down to it, created where missing. The error is the system's
// text (or why a folder on the way is refused), without the path: callers
// say which store failed.
util::Result<void> write_file_atomic(const std::filesystem::path& path, const std::string& bytes);

// The most a store's file may hold when read, well above the largest a heavy
// day writes: a goal run's checkpoint after its 400 steps is 23 KB, the
// agent's memory full in 25 project scopes 570 KB. Meeting sessions have a
// cap of their own, the most a save writes (8 MiB; a three-hour call with 90
// answers is 400 KB).
inline constexpr std::uint64_t kStoreFileCap = 4u << 20;

// Reads a whole store file: nothing when it is missing, the system's text
// when it is there but cannot be read (no permission, an I/O error), so
// that a caller never mistakes an unreadable store for an empty one. It is
// read as a file: a link is followed only to a regular file, and a folder,
// a FIFO, a socket or a device in its place is unreadable, as is a file
// larger than `cap`; nothing waits on a FIFO or reads a device without end.
util::Result<std::optional<std::string>> read_file(const std::filesystem::path& path,
                                                   std::uint64_t cap = kStoreFileCap);

// Moves a store file that does not parse aside to "<name>.invalid" (one log
// line), so the save that follows loses nothing. An earlier kept file is
// replaced; a folder in the way is not removed, and the error then says why
// the file could not be kept.
util::Result<void> keep_aside(const std::filesystem::path& path);

}  // namespace trovik::store

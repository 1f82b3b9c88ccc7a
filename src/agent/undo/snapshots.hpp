#pragma once
// Copies of the files the agent is about to change, one owner-only folder
// per run source with a compact index, so undo_edit can put them back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace trovik::agent {

struct Snap {
  std::uint64_t seq = 0;
  std::string path;
  std::optional<std::string> backup;  // none: the change created the file
  std::string tool;
  std::int64_t at = 0;  // seconds since 1970
};

constexpr std::uintmax_t kSnapshotMaxBytes = 5'242'880;
constexpr std::size_t kSnapshotsKept = 60;
constexpr std::int64_t kUndoKeepSecs = 259'200;

// <config>/trovik/undo
std::filesystem::path undo_dir();
// The run source with every character but ASCII letters, digits and "-" as "_".
std::string safe_backup_name(const std::string& source);
// The source's snapshot folder, created owner-only; nothing when it cannot
// be had as a private folder of this user.
std::optional<std::filesystem::path> snapshot_folder(const std::string& source);

// The entries of `folder`'s index; empty when it is missing or not a list,
// and "could not read {index}: {text}" when it is there but cannot be read.
// Malformed entries, and entries whose copy is not a regular file directly
// inside `folder`, are left out.
util::Result<std::vector<Snap>> read_snapshots(const std::filesystem::path& folder);
// The same with an unreadable index as empty.
std::vector<Snap> load_snapshot_index(const std::filesystem::path& folder);
// Every change of a folder's index: read, change and write under one lock,
// so an undo and a new snapshot at the same moment keep each other's entry;
// the index as written. One that is there but cannot be read is left as it
// is and answered as an error; one that is not a list is kept aside as
// "index.json.invalid" before the new one is written.
util::Result<std::vector<Snap>> update_snapshot_index(const std::filesystem::path& folder,
                                                      const std::function<void(std::vector<Snap>&)>& change);

// Deletes undo folders untouched for more than 72 h, once per process.
void prune_undo_dir();
// Same path once backslashes are slashes and letters lower case.
bool same_snapshot_path(const std::string& a, const std::string& b);

// A copy taken before a change, entered in the index only once the change
// succeeded: a failed change leaves nothing to undo.
struct PendingSnapshot {
  std::filesystem::path folder;
  Snap snap;
};
struct SnapshotStart {
  std::optional<PendingSnapshot> pending;
  std::optional<std::string> warning;  // for the model: this change cannot be undone
};

// The step loop's snapshot before a write, edit or delete.
SnapshotStart snapshot_before_change(const std::string& source, const std::string& tool, const nlohmann::json& args);
// Records the snapshot after a change that succeeded; otherwise deletes its copy.
void finish_snapshot(const PendingSnapshot& pending, bool change_succeeded);

// Forgets the once-per-process sweep and restarts the numbering (tests).
void reset_snapshot_state();

}  // namespace trovik::agent

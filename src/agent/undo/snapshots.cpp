#include "agent/undo/snapshots.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "agent/checkpoint.hpp"
#include "agent/paths.hpp"
#include "agent/tool_base/path_checks.hpp"
#include "store/store.hpp"
#include "util/json_depth.hpp"
#include "util/log.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace trovik::agent {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::mutex seq_mutex;
std::uint64_t last_seq = 0;
std::mutex prune_mutex;
bool pruned = false;

std::uint64_t next_seq() {
  std::lock_guard lock(seq_mutex);
  return ++last_seq;
}

std::int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool is_regular_file_in(const fs::path& file, const fs::path& folder) {
  if (file.parent_path() != folder) return false;
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<Snap> read_snap(const json& v) {
  if (!v.is_object()) return std::nullopt;
  auto seq = v.find("seq"), path = v.find("path"), tool = v.find("tool"), at = v.find("at");
  if (seq == v.end() || !seq->is_number_unsigned() || path == v.end() || !path->is_string() || tool == v.end() ||
      !tool->is_string() || at == v.end() || !at->is_number_integer())
    return std::nullopt;
  Snap s{seq->get<std::uint64_t>(), path->get<std::string>(), std::nullopt, tool->get<std::string>(),
         at->get<std::int64_t>()};
  if (auto b = v.find("backup"); b != v.end() && !b->is_null()) {
    if (!b->is_string()) return std::nullopt;
    s.backup = b->get<std::string>();
  }
  return s;
}

void delete_copy(const Snap& s) {
  if (!s.backup) return;
  std::error_code ec;
  fs::remove(*s.backup, ec);
}

}  // namespace

fs::path undo_dir() { return store::config_dir() / "undo"; }

std::string safe_backup_name(const std::string& source) {
  std::string out;
  std::string_view rest = source;
  std::size_t pos = 0;
  while (pos < rest.size()) {
    std::size_t before = pos;
    util::decode_utf8(rest, pos);
    if (pos == before) ++pos;
    char c = rest[before];
    bool plain = pos == before + 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                       c == '-');
    out += plain ? c : '_';
  }
  return out;
}

std::optional<fs::path> snapshot_folder(const std::string& source) {
  std::error_code ec;
  fs::create_directories(store::config_home(), ec);
  for (const auto& dir : {store::config_dir(), undo_dir()})
    if (!store::make_private_folder(dir)) return std::nullopt;
  fs::path folder = undo_dir() / safe_backup_name(source);
  if (!store::make_private_folder(folder)) return std::nullopt;
  return folder;
}

namespace {

struct StoredIndex {
  std::vector<Snap> snaps;
  bool malformed = false;  // there, but not a list: kept aside before the next save
};

// The index as stored; an error when it is there but cannot be read.
util::Result<StoredIndex> read_snapshot_index(const fs::path& folder) {
  StoredIndex out;
  if (!is_private_folder(folder)) return out;
  auto read = store::read_file(folder / "index.json");
  if (!read) return std::unexpected(read.error());
  const auto& text = *read;
  if (!text) return out;
  json list = util::parse_bounded_json(*text);
  if (!list.is_array()) {
    out.malformed = true;
    return out;
  }
  for (const auto& v : list) {
    // One bad entry costs only itself: the next save rewrites the index from this list.
    auto s = read_snap(v);
    if (!s) continue;
    // A copy named outside this folder is never trusted, read or deleted.
    if (s->backup && !is_regular_file_in(fs::path(*s->backup), folder)) continue;
    out.snaps.push_back(std::move(*s));
  }
  return out;
}

std::string index_unreadable(const fs::path& folder, const util::Error& error) {
  return "could not read " + util::lossy_utf8((folder / "index.json").string()) + ": " + error.message;
}

void save_snapshot_index(const fs::path& folder, const std::vector<Snap>& snaps) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& s : snaps) {
    nlohmann::ordered_json v;
    v["seq"] = s.seq;
    v["path"] = s.path;
    v["backup"] = s.backup ? nlohmann::ordered_json(*s.backup) : nlohmann::ordered_json(nullptr);
    v["tool"] = s.tool;
    v["at"] = s.at;
    list.push_back(std::move(v));
  }
  // The change still runs; only its undo is lost.
  if (auto written = store::write_file_atomic(folder / "index.json", list.dump()); !written)
    util::log_warn("undo", "could not save " + (folder / "index.json").string() + ": " + written.error().message);
}

std::mutex index_mutex;

}  // namespace

util::Result<std::vector<Snap>> read_snapshots(const fs::path& folder) {
  auto stored = read_snapshot_index(folder);
  if (!stored) return util::fail(index_unreadable(folder, stored.error()));
  return stored->snaps;
}

std::vector<Snap> load_snapshot_index(const fs::path& folder) { return read_snapshots(folder).value_or(std::vector<Snap>{}); }

util::Result<std::vector<Snap>> update_snapshot_index(const fs::path& folder,
                                                      const std::function<void(std::vector<Snap>&)>& change) {
  std::lock_guard lock(index_mutex);
  auto stored = read_snapshot_index(folder);
  if (!stored) return util::fail(index_unreadable(folder, stored.error()));
  if (stored->malformed)
    if (auto kept = store::keep_aside(folder / "index.json"); !kept) return std::unexpected(kept.error());
  change(stored->snaps);
  save_snapshot_index(folder, stored->snaps);
  return stored->snaps;
}

void prune_undo_dir() {
  {
    std::lock_guard lock(prune_mutex);
    if (pruned) return;
    pruned = true;
  }
  std::error_code ec;
  auto now = now_secs();
  std::vector<fs::path> old;
  for (fs::directory_iterator it(undo_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (now - st.st_mtime > kUndoKeepSecs) old.push_back(it->path());
  }
  for (const auto& p : old) remove_tree_no_follow(p);
}

bool same_snapshot_path(const std::string& a, const std::string& b) {
  auto norm = [](std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return util::lower_text(s);
  };
  return norm(a) == norm(b);
}

SnapshotStart snapshot_before_change(const std::string& source, const std::string& tool, const json& args) {
  if (tool != "edit_file" && tool != "write_file" && tool != "delete_file") return {};
  if (!args.is_object() || !args.contains("path") || !args["path"].is_string()) return {};
  fs::path target = resolve_agent_path(args["path"].get<std::string>());
  if (is_under_dir(target, scratch_dir())) return {};
  auto folder = snapshot_folder(source);
  if (!folder) return {};
  // Only once the undo folder is known to be our own: a linked one would
  // have the sweep delete inside its target.
  prune_undo_dir();
  std::uint64_t seq = next_seq();
  std::string shown = util::lossy_utf8(target.string());
  // An index that cannot be read takes no entry (it is never written over),
  // so the change could not be undone: the model is told so now.
  if (auto stored = read_snapshot_index(*folder); !stored)
    return {std::nullopt, "could not snapshot " + shown + " for undo: " + index_unreadable(*folder, stored.error())};
  std::optional<std::string> backup;
  std::error_code ec;
  if (fs::is_regular_file(target, ec)) {
    auto size = fs::file_size(target, ec);
    if (!ec && size > kSnapshotMaxBytes)
      return {std::nullopt, shown + " is over 5 MB, so this change cannot be undone with undo_edit."};
    std::string name = target.has_filename() ? util::lossy_utf8(target.filename().string()) : "file";
    fs::path copy = *folder / (std::to_string(now_epoch_ms()) + "_" + std::to_string(seq) + "_" + name);
    if (!fs::copy_file(target, copy, fs::copy_options::overwrite_existing, ec))
      return {std::nullopt, "could not snapshot " + shown + " for undo: " + util::os_error_text(ec.value())};
    backup = copy.string();
  }
  return {PendingSnapshot{*folder, {seq, shown, backup, tool, now_secs()}}, std::nullopt};
}

void finish_snapshot(const PendingSnapshot& pending, bool change_succeeded) {
  if (!change_succeeded) {
    delete_copy(pending.snap);
    return;
  }
  auto recorded = update_snapshot_index(pending.folder, [&](std::vector<Snap>& snaps) {
    if (snaps.size() >= kSnapshotsKept) {
      auto drop = snaps.size() - (kSnapshotsKept - 1);
      std::for_each(snaps.begin(), snaps.begin() + drop, delete_copy);
      snaps.erase(snaps.begin(), snaps.begin() + drop);
    }
    snaps.push_back(pending.snap);
  });
  if (!recorded) {
    util::log_warn("undo", recorded.error().message);
    delete_copy(pending.snap);
  }
}

void reset_snapshot_state() {
  {
    std::lock_guard lock(seq_mutex);
    last_seq = 0;
  }
  std::lock_guard lock(prune_mutex);
  pruned = false;
}

}  // namespace trovik::agent

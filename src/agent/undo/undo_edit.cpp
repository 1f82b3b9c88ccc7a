#include "agent/undo/undo_edit.hpp"

#include <algorithm>

#include "agent/paths.hpp"
#include "agent/undo/snapshots.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace trovik::agent {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kListed = 30;

// Latest time first, then the highest number.
bool newer(const Snap& a, const Snap& b) { return a.at != b.at ? a.at > b.at : a.seq > b.seq; }

struct Choice {
  fs::path folder;
  Snap snap;
};

bool matches(const Snap& s, const std::optional<std::string>& target) {
  return !target || same_snapshot_path(s.path, *target);
}

std::optional<Choice> choose_in_own_folder(const fs::path& folder, const std::vector<Snap>& snaps,
                                          const std::optional<std::string>& target) {
  std::optional<Snap> best;
  // Full ties go to the entry nearest the end of the index.
  for (const auto& s : snaps)
    if (matches(s, target) && (!best || !newer(*best, s))) best = s;
  if (!best) return std::nullopt;
  return Choice{folder, *best};
}

std::optional<Choice> choose_anywhere(const std::optional<std::string>& target) {
  std::optional<Choice> best;
  std::error_code ec;
  for (fs::directory_iterator it(undo_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    for (const auto& s : load_snapshot_index(it->path()))
      if (matches(s, target) && (!best || newer(s, best->snap))) best = Choice{it->path(), s};
  }
  return best;
}

// The entry goes from its index, then its copy; the count is what is left of that file.
std::uint64_t forget_entry(const Choice& c) {
  auto updated = update_snapshot_index(c.folder, [&](std::vector<Snap>& list) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Snap& s) {
      return s.seq == c.snap.seq && s.at == c.snap.at && s.path == c.snap.path;
    });
    if (it != list.end()) list.erase(it);
  });
  // An index that turned unreadable since the choice keeps the entry and its copy.
  if (!updated) return 0;
  const auto& snaps = *updated;
  if (c.snap.backup) {
    std::error_code ec;
    fs::remove(*c.snap.backup, ec);
  }
  return static_cast<std::uint64_t>(
      std::count_if(snaps.begin(), snaps.end(), [&](const Snap& s) { return same_snapshot_path(s.path, c.snap.path); }));
}

ToolOutcome list_changes(std::vector<Snap> snaps) {
  std::stable_sort(snaps.begin(), snaps.end(), newer);
  json changes = json::array();
  for (std::size_t i = 0; i < snaps.size() && i < kListed; ++i)
    changes.push_back({{"path", snaps[i].path}, {"tool", snaps[i].tool}, {"was_new_file", !snaps[i].backup}});
  ToolOutcome out;
  out.text = std::to_string(changes.size()) + " undoable change(s)";
  out.value = {{"changes", changes}};
  return out;
}

}  // namespace

ToolOutcome tool_undo_edit(const std::string& source, const json& args) {
  // The run's own history that cannot be read is said so, never taken for none.
  const fs::path own = undo_dir() / safe_backup_name(source);
  auto own_snaps = read_snapshots(own);
  if (!own_snaps) return outcome_error(own_snaps.error().message);
  if (args.is_object() && args.contains("list") && args["list"] == true) return list_changes(std::move(*own_snaps));
  std::optional<std::string> target;
  if (args.is_object() && args.contains("path") && args["path"].is_string()) {
    auto text = args["path"].get<std::string>();
    if (!util::trim_unicode(text).empty()) target = util::lossy_utf8(resolve_agent_path(text).string());
  }
  auto chosen = choose_in_own_folder(own, *own_snaps, target);
  if (!chosen) chosen = choose_anywhere(target);
  if (!chosen)
    return outcome_error(
        "Nothing to undo: no snapshot exists for that file. (Only changes made with write_file / edit_file / "
        "delete_file in the last 3 days are kept.)");

  const Snap& s = chosen->snap;
  std::error_code ec;
  std::string message;
  if (!s.backup) {
    fs::remove(s.path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      return outcome_error("Could not undo " + s.path + ": " + util::os_error_text(ec.value()));
    message = "Removed " + s.path + " - it did not exist before the agent created it.";
  } else {
    std::error_code ignored;
    fs::create_directories(fs::path(s.path).parent_path(), ignored);
    if (!fs::copy_file(*s.backup, s.path, fs::copy_options::overwrite_existing, ec))
      return outcome_error("Could not undo " + s.path + ": " + util::os_error_text(ec.value()));
    message = "Restored " + s.path + " to how it was before the " + s.tool + ".";
  }
  auto older = forget_entry(*chosen);
  ToolOutcome out;
  out.text = message;
  out.value = {{"undone", true}, {"path", s.path}, {"detail", message}, {"older_versions_available", older}};
  return out;
}

}  // namespace trovik::agent

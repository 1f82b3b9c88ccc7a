/*
 * Keeps each session as a JSON file named after its id and builds the rows of the session list
 * from those files. Calls that take an id go through session_file_path, which checks the id and
 * then has sessions_dir create the folder when it is missing. A successful write prunes the
 * folder. Reading is strict for one session, where a failure is reported, and lenient for the
 * list, where a bad file is left out.
 */
#include "sessions/session_store.hpp"
#include "util/error.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "util/json_depth.hpp"
#include "util/text.hpp"
#include "store/store.hpp"
#include "util/os_error.hpp"

namespace trovik::sessions {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kInvalidId = "Invalid session id.";
constexpr std::size_t kPreviewChars = 140;

std::string string_field(const json& value, const char* key) {
  // The checks go in this order because indexing a const value is valid only for an object that
  // has the key. Anything but a string gives "".
  if (value.is_object() && value.contains(key) && value[key].is_string()) return value[key].get<std::string>();
  return "";
}

}  // namespace

// No "." or "/" gets through, so an id can name neither a parent folder nor a path below this one.
// Comparing ranges keeps the answer free of the locale.
bool valid_session_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

util::Result<fs::path> sessions_dir() {
  fs::path dir = store::config_dir() / "sessions";
  std::error_code ec;
  // A folder that already exists is returned as it is, with its mode unchanged.
  if (fs::is_directory(dir, ec)) return dir;
  // Makes the parents only, so that mkdir can create the last folder with its private mode from
  // the start. An error here shows up as the mkdir's failure.
  fs::create_directories(dir.parent_path(), ec);
  // Transcripts are private: the folder is the user's alone.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return util::fail("Cannot create the sessions folder: " + util::os_error_text(errno));
  // EEXIST may mean that someone else made the folder just now, or that a file has its name; this
  // tells them apart.
  if (!fs::is_directory(dir, ec))
    return util::fail("Cannot create the sessions folder: " + util::os_error_text(ENOTDIR));
  return dir;
}

util::Result<fs::path> session_file_path(const std::string& id) {
  if (!valid_session_id(id)) return util::fail(kInvalidId);
  auto dir = sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / (id + ".json");
}

// A function's static, so every caller gets the same mutex, made on first use.
std::mutex& session_save_lock() {
  static std::mutex lock;
  return lock;
}

util::Result<void> write_session_file(const std::string& id, const json& record) {
  auto path = session_file_path(id);
  if (!path) return std::unexpected(path.error());
  std::string text;
  try {
    // dump throws on a string that is not valid UTF-8; the catch turns that into an ordinary
    // failure.
    text = record.dump();
  } catch (const json::exception& e) {
    return util::fail(e.what());
  }
  if (text.size() > kMaxSessionBytes) return util::fail("This session is too large to save.");
  if (auto written = store::write_file_atomic(*path, text); !written)
    return util::fail("Failed to save the session: " + written.error().message);
  // Runs after the new file is in place, so that file counts among those kept. Trouble in pruning
  // does not fail the save.
  prune_sessions();
  return {};
}

std::vector<SessionFile> list_session_files(const fs::path& folder) {
  std::vector<SessionFile> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const auto& entry : it) {
    if (entry.path().extension() != ".json") continue;
    std::error_code entry_ec;
    auto modified = entry.last_write_time(entry_ec);
    // An entry whose time cannot be read, such as a file deleted meanwhile, is passed over.
    if (entry_ec) continue;
    out.push_back({entry.path(), modified});
  }
  return out;
}

void prune_sessions() {
  auto dir = sessions_dir();
  if (!dir) return;
  auto files = list_session_files(*dir);
  // Also guards the unsigned subtraction below, which would wrap round with fewer files than the
  // limit.
  if (files.size() <= kKeptSessions) return;
  // Oldest first by the file's modification time, not by "updated_ms" inside it. With 303 files,
  // the first three go.
  std::stable_sort(files.begin(), files.end(), [](const SessionFile& a, const SessionFile& b) {
    return a.modified < b.modified;
  });
  for (std::size_t i = 0; i < files.size() - kKeptSessions; ++i) {
    // A file that cannot be removed is left, and the next save tries again.
    std::error_code ignored;
    fs::remove(files[i].path, ignored);
  }
}

// Two levels of result: an error when the read fails, an empty optional when there is no file or
// its content is not UTF-8 or JSON.
util::Result<std::optional<json>> read_session_file(const fs::path& path) {
  // No save writes more than kMaxSessionBytes, so nothing larger is ours.
  auto text = store::read_file(path, kMaxSessionBytes);
  if (!text) return std::unexpected(text.error());
  if (!*text || !util::is_valid_utf8(**text)) return std::optional<json>();
  json value = util::parse_bounded_json(**text);
  if (value.is_discarded()) return std::optional<json>();
  return std::optional<json>(std::move(value));
}

// Folds the read's error into the same empty result.
std::optional<json> read_session_value(const fs::path& path) { return read_session_file(path).value_or(std::nullopt); }

util::Result<json> read_session(const std::string& id) {
  auto path = session_file_path(id);
  if (!path) return std::unexpected(path.error());
  auto value = read_session_file(*path);
  if (!value) return util::fail("That session could not be read: " + value.error().message);
  // A file with broken content gets this message too, not just a missing one.
  if (!*value) return util::fail("That session could not be found.");
  return **value;
}

util::Result<void> delete_session_file(const std::string& id) {
  auto path = session_file_path(id);
  if (!path) return std::unexpected(path.error());
  // ENOENT is let through, so deleting the same session twice succeeds.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT)
    return util::fail("Failed to delete the session: " + util::os_error_text(errno));
  return {};
}

// Accepts any JSON value, even one that is not an object, and always sets every key, so the sort
// and the page need not check for them.
json session_summary(const json& value) {
  json summary = json::object();
  summary["id"] = string_field(value, "id");
  summary["title"] = string_field(value, "title");
  summary["mode"] = string_field(value, "mode");
  bool object = value.is_object();
  summary["started_ms"] = object && value.contains("started_ms") ? value["started_ms"] : json(nullptr);
  summary["updated_ms"] = object && value.contains("updated_ms") ? value["updated_ms"] : json(0);
  auto count = [&](const char* key) -> std::size_t {
    return object && value.contains(key) && value[key].is_array() ? value[key].size() : 0;
  };
  summary["lines"] = count("transcript");
  summary["answers"] = count("cards");
  std::string preview;
  // A count above zero also proves that value is an object with a "transcript" array, which the
  // loop relies on.
  if (count("transcript") > 0) {
    for (const auto& entry : value["transcript"]) {
      if (string_field(entry, "speaker") != "them") continue;
      preview = std::string(util::first_chars(string_field(entry, "text"), kPreviewChars));
      // Stops at the first entry by "them", even when its text is empty and the preview stays "".
      break;
    }
  }
  summary["preview"] = preview;
  // False only for an explicit boolean false; a missing member or one of another type counts as
  // ended.
  summary["ended"] = !(object && value.contains("ended") && value["ended"].is_boolean() && !value["ended"].get<bool>());
  return summary;
}

// Unsigned comes first because is_number_integer is true for unsigned values too, and one above
// the signed range would turn negative. Such a value, a fraction or a string gives 0 and sorts
// after positive times.
std::int64_t summary_sort_key(const json& summary) {
  const json& v = summary.at("updated_ms");
  if (v.is_number_unsigned())
    return v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return 0;
}

util::Result<json> list_sessions() {
  auto dir = sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return util::fail(util::os_error_text(ec.value()));
  std::vector<json> summaries;
  for (const auto& entry : it) {
    if (entry.path().extension() != ".json") continue;
    // One unreadable or broken file costs its own row, not the whole list.
    if (auto value = read_session_value(entry.path())) summaries.push_back(session_summary(*value));
  }
  // The larger "updated_ms" goes first; equal ones keep the directory's order.
  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const json& a, const json& b) { return summary_sort_key(a) > summary_sort_key(b); });
  return json(summaries);
}

}  // namespace trovik::sessions

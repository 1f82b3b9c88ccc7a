#pragma once
// Saved meeting sessions: one compact JSON file per session under
// <config>/trovik/sessions/, at most 300 of them.
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "util/error.hpp"

namespace trovik::sessions {

inline constexpr std::size_t kMaxSessionBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kKeptSessions = 300;

// 1 to 64 ASCII letters, digits, "-" and "_".
bool valid_session_id(std::string_view id);
// The folder, created (owner only) when missing.
util::Result<std::filesystem::path> sessions_dir();
// Checks the id before any path is built: "Invalid session id.".
util::Result<std::filesystem::path> session_file_path(const std::string& id);

// Every writer of a session file holds this around write_session_file.
std::mutex& session_save_lock();
// Compact, keys as the value holds them; refuses more than 8 MiB; written
// through a temporary file and a rename, then the folder is pruned.
util::Result<void> write_session_file(const std::string& id, const nlohmann::json& record);

struct SessionFile {
  std::filesystem::path path;
  std::filesystem::file_time_type modified;
};
// The "*.json" files of the folder (exact, lower-case extension), in
// directory order; unreadable entries are skipped.
std::vector<SessionFile> list_session_files(const std::filesystem::path& folder);
// Deletes the oldest files beyond the newest 300.
void prune_sessions();

// The stored value; nothing for a missing file or one that is not JSON,
// the read's error for one that cannot be read (a FIFO, a link to a folder,
// a file over kMaxSessionBytes).
util::Result<std::optional<nlohmann::json>> read_session_file(const std::filesystem::path& path);
// The same with an unreadable file as nothing (the session list skips it).
std::optional<nlohmann::json> read_session_value(const std::filesystem::path& path);
util::Result<nlohmann::json> read_session(const std::string& id);
// A missing file counts as deleted.
util::Result<void> delete_session_file(const std::string& id);

// One row of session_list, read leniently from a file's value.
nlohmann::json session_summary(const nlohmann::json& value);
// "updated_ms" as a signed 64-bit number; 0 when it is none.
std::int64_t summary_sort_key(const nlohmann::json& summary);
// Every readable session file's summary, newest first.
util::Result<nlohmann::json> list_sessions();

void register_session_commands();

}  // namespace trovik::sessions

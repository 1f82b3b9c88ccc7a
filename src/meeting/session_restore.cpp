#include "meeting/session_restore.hpp"
#include "util/error.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "meeting/session_save.hpp"
#include "sessions/session_store.hpp"

namespace trovik::meeting {
namespace {

using nlohmann::json;

std::optional<TranscriptEntry> read_entry(const json& e) {
  const json *id, *speaker, *text, *at;
  if (e.is_object()) {
    for (const char* key : {"id", "speaker", "text", "at_ms"})
      if (!e.contains(key)) return std::nullopt;
    id = &e["id"], speaker = &e["speaker"], text = &e["text"], at = &e["at_ms"];
  } else if (e.is_array() && e.size() == 4) {
    id = &e[0], speaker = &e[1], text = &e[2], at = &e[3];
  } else {
    return std::nullopt;
  }
  auto at_ms = json_i64(*at);
  if (!id->is_number_unsigned() || !speaker->is_string() || !text->is_string() || !at_ms) return std::nullopt;
  return TranscriptEntry{id->get<std::uint64_t>(), speaker->get<std::string>(), text->get<std::string>(), *at_ms};
}

}  // namespace

std::optional<std::int64_t> json_i64(const json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::vector<TranscriptEntry> restored_transcript(const json& session) {
  if (!session.is_object() || !session.contains("transcript") || !session["transcript"].is_array()) return {};
  std::vector<TranscriptEntry> entries;
  for (const auto& e : session["transcript"]) {
    auto entry = read_entry(e);
    if (!entry) return {};
    entries.push_back(std::move(*entry));
  }
  return entries;
}

util::Result<RestoredSession> restore_session(const Emit& emit, const std::string& id) {
  if (meeting_is_active()) return util::fail("Pause the current call before opening another session.");
  auto session = sessions::read_session(id);
  if (!session) return std::unexpected(session.error());
  save_current_session(true);
  const json& value = *session;
  auto entries = restored_transcript(value);
  std::string mode = "meeting";
  if (value.is_object() && value.contains("mode") && value["mode"].is_string()) {
    std::string m = value["mode"].get<std::string>();
    if (m == "meeting" || m == "practice" || m == "interview") mode = m;
  }
  std::uint64_t largest = 0;
  for (const auto& e : entries) largest = std::max(largest, e.id);
  raise_next_entry_id(entries.empty() ? 1 : largest + 1);
  begin_new_session();
  auto& s = meeting_state();
  {
    std::lock_guard lock(s.transcript_lock);
    s.transcript = std::move(entries);
  }
  {
    std::vector<json> cards;
    if (value.is_object() && value.contains("cards") && value["cards"].is_array())
      cards.assign(value["cards"].begin(), value["cards"].end());
    std::lock_guard lock(s.cards_lock);
    s.cards = std::move(cards);
  }
  {
    std::lock_guard lock(s.mode_lock);
    s.session_mode = mode;
  }
  {
    std::lock_guard lock(s.started_lock);
    s.session_started_ms = value.is_object() && value.contains("started_ms") ? json_i64(value["started_ms"]) : std::nullopt;
  }
  {
    std::lock_guard lock(s.session_id_lock);
    s.session_id = id;
  }
  emit_meeting_status(emit, meeting_status_snapshot(std::nullopt));
  return RestoredSession{meeting_status_snapshot(std::nullopt), std::move(*session)};
}

void clear_meeting(const Emit& emit) {
  if (auto id = empty_current_session()) forget_session_file(*id);
  emit_meeting_status(emit, meeting_status_snapshot(std::nullopt));
}

}  // namespace trovik::meeting

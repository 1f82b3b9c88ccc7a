#include "meeting/session_save.hpp"

#include <array>
#include <cstdio>
#include <algorithm>
#include <ctime>
#include <map>

#include "util/log.hpp"
#include "util/text.hpp"
#include "runtime/runtime.hpp"
#include "sessions/session_store.hpp"

namespace trovik::meeting {
namespace {

using nlohmann::json;

constexpr std::int64_t kSaveGapMs = 4'000;
constexpr std::size_t kTitleMin = 24;
constexpr std::size_t kTitleMax = 56;

std::atomic<std::int64_t> last_session_save_ms{0};
std::atomic<bool> deferred_save_pending{false};
std::mutex snapshot_lock;             // a snapshot and its number are taken together
std::uint64_t snapshot_number = 0;    // under snapshot_lock
std::map<std::string, std::uint64_t> written_numbers;  // under the session save lock

void save_later(std::int64_t delay_ms) {
  if (deferred_save_pending.exchange(true)) return;
  runtime::after(std::chrono::milliseconds(delay_ms), [] {
    deferred_save_pending = false;
    save_current_session(false);
  });
}

void write_in_background(std::string id, json record, std::uint64_t number) {
  runtime::spawn_blocking([id = std::move(id), record = std::move(record), number] {
    std::lock_guard lock(sessions::session_save_lock());
    auto& written = written_numbers[id];
    if (written > number) return;  // a newer snapshot of this session is on disk
    if (auto saved = sessions::write_session_file(id, record); !saved) {
      util::log_error("navari", "could not save the session: " + saved.error().message);
      return;
    }
    written = number;
  });
}

std::string start_title(std::int64_t started_ms) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(started_ms / 1000);
  std::tm local{};
  if (started_ms < 0 || !::localtime_r(&t, &local)) return "Call";
  char out[64];
  std::snprintf(out, sizeof out, "Call \u00b7 %s %d, %02d:%02d", kMonths[static_cast<std::size_t>(local.tm_mon)],
                local.tm_mday, local.tm_hour, local.tm_min);
  return out;
}

}  // namespace

void forget_session_file(const std::string& id) {
  std::uint64_t taken;
  {
    std::lock_guard snapshot(snapshot_lock);
    taken = snapshot_number;
  }
  std::lock_guard lock(sessions::session_save_lock());
  (void)sessions::delete_session_file(id);
  // Snapshots taken so far count as written; later ones are saved again.
  auto& written = written_numbers[id];
  written = std::max(written, taken + 1);
}

std::string session_title(const std::vector<TranscriptEntry>& entries, std::int64_t started_ms) {
  for (const auto& e : entries) {
    if (e.speaker != "them" || !util::is_valid_utf8(e.text) || util::char_count(e.text) <= kTitleMin) continue;
    std::string_view text = util::trim_unicode(e.text);
    if (util::char_count(text) <= kTitleMax) return std::string(text);
    return std::string(util::trim_unicode(util::first_chars(text, kTitleMax))) + "\u2026";
  }
  return start_title(started_ms);
}

void save_current_session(bool force) {
  std::int64_t now = now_ms();
  std::int64_t since = now - last_session_save_ms.load();
  if (!force && since < kSaveGapMs) {
    save_later(kSaveGapMs - since);
    return;
  }
  auto& s = meeting_state();
  std::lock_guard snapshot(snapshot_lock);
  std::vector<TranscriptEntry> entries = clone_transcript();
  std::vector<json> cards;
  {
    std::lock_guard lock(s.cards_lock);
    cards = s.cards;
  }
  if (entries.empty() && cards.empty()) return;
  last_session_save_ms = now;
  std::int64_t started;
  {
    std::lock_guard lock(s.started_lock);
    started = s.session_started_ms.value_or(now);
  }
  std::string id;
  {
    std::lock_guard lock(s.session_id_lock);
    if (!s.session_id) s.session_id = "s" + std::to_string(started);
    id = *s.session_id;
  }
  std::string mode;
  {
    std::lock_guard lock(s.mode_lock);
    mode = s.session_mode;
  }
  json record = json::object();
  record["id"] = id;
  record["title"] = session_title(entries, started);
  record["mode"] = mode;
  record["started_ms"] = started;
  record["updated_ms"] = now;
  record["ended"] = !meeting_is_active();
  json transcript = json::array();
  for (const auto& e : entries) transcript.push_back(json(dispatch::record_json(e)));
  record["transcript"] = std::move(transcript);
  record["cards"] = std::move(cards);
  write_in_background(std::move(id), std::move(record), ++snapshot_number);
}

}  // namespace trovik::meeting

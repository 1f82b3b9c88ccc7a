/*
 * Tracks how calls to the backend went, in one shared record that is read from disk on first use.
 * The record_ functions change it in memory under state_mutex, and save_conn_state writes a copy
 * to connection.json at a limited rate. connection_block turns a recent failure into a notice.
 * When locks nest, save_mutex is taken before state_mutex, and the gate lock is released before
 * either.
 */
#include "agent/conn_state.hpp"

#include <mutex>

#include "agent/checkpoint.hpp"
#include "store/record_store.hpp"
#include "util/format_ago.hpp"
#include "util/json_read.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr std::int64_t kSaveGapMs = 20'000;
constexpr std::int64_t kRecentMs = 3'600'000;

// Guards both `cached` and `file`.
std::mutex state_mutex;
std::optional<ConnState> cached;
// The file was there but could not be read: saves leave it as it is.
store::StoreFile file;
// Guards gate_ms, the time of the last save that was let through.
std::mutex gate_mutex;
std::int64_t gate_ms = 0;
// Two forced saves never interleave their writes, and the later copy lands last.
std::mutex save_mutex;

std::int64_t now_ms() { return static_cast<std::int64_t>(now_epoch_ms()); }

// The caller must hold state_mutex for as long as it uses the reference. A missing or unparsable
// file leaves default values in the cache, so the disk is not read again on each call.
ConnState& loaded_state() {
  if (!cached) {
    cached = ConnState{};
    if (auto path = conn_state_path())
      if (auto text = file.read(*path)) {
        if (auto state = parse_conn_state(*text))
          cached = *state;
        else
          file.not_a_record();
      }
  }
  return *cached;
}

template <class T>
T required_number(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) throw std::runtime_error(key);
  // Each value is compared in its own signedness before the cast, so nothing wraps: 5000000000 is
  // refused for a 32-bit counter instead of being cut down.
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) throw std::runtime_error(key);
    return static_cast<T>(v);
  }
  auto v = it->get<std::int64_t>();
  // For an unsigned T the lower bound is 0, which refuses -1.
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
    throw std::runtime_error(key);
  return static_cast<T>(v);
}

// A missing key and null both mean no value, but a value of the wrong type or range still throws
// and rejects the record.
template <class T>
std::optional<T> optional_number(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return required_number<T>(obj, key);
}

std::optional<std::string> optional_text(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error(key);
  return it->get<std::string>();
}

// Writes an explicit null, which the optional readers turn back into an empty value.
template <class T>
ordered_json or_null(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

std::optional<std::filesystem::path> conn_state_path() {
  // Without a configuration folder there is no path, and the state then lives in memory only.
  auto dir = store::config_dir();
  if (dir.empty()) return std::nullopt;
  return dir / "connection.json";
}

std::optional<ConnState> parse_conn_state(const std::string& text) {
  try {
    auto parsed = util::parse_noting_duplicates(text);
    const json& obj = parsed.value;
    if (!obj.is_object()) return std::nullopt;
    // A repeated key with an empty `where` rejects the whole record, as it would be unclear which
    // value counts.
    for (const auto& [where, key] : parsed.duplicates)
      if (where.empty()) return std::nullopt;
    ConnState s;
    auto url = obj.find("backend_url");
    if (url == obj.end() || !url->is_string()) return std::nullopt;
    s.backend_url = url->get<std::string>();
    s.last_ok_ms = optional_number<std::int64_t>(obj, "last_ok_ms");
    s.last_error = optional_text(obj, "last_error");
    s.last_error_ms = optional_number<std::int64_t>(obj, "last_error_ms");
    // The counters are required: a record without one is rejected as a whole, never half filled.
    s.consecutive_failures = required_number<std::uint32_t>(obj, "consecutive_failures");
    s.last_latency_ms = optional_number<std::uint64_t>(obj, "last_latency_ms");
    s.prompt_version = optional_text(obj, "prompt_version");
    s.ok_total = required_number<std::uint64_t>(obj, "ok_total");
    s.fail_total = required_number<std::uint64_t>(obj, "fail_total");
    return s;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string conn_state_json(const ConnState& s) {
  ordered_json out;
  out["backend_url"] = s.backend_url;
  out["last_ok_ms"] = or_null(s.last_ok_ms);
  out["last_error"] = or_null(s.last_error);
  out["last_error_ms"] = or_null(s.last_error_ms);
  out["consecutive_failures"] = s.consecutive_failures;
  out["last_latency_ms"] = or_null(s.last_latency_ms);
  out["prompt_version"] = or_null(s.prompt_version);
  out["ok_total"] = s.ok_total;
  out["fail_total"] = s.fail_total;
  return out.dump(2);
}

ConnState conn_state_copy() {
  std::lock_guard lock(state_mutex);
  return loaded_state();
}

// Leaves last_ok_ms and the latency alone, so the time of the last success survives a failure.
void record_conn_failure(const std::string& base_url, const std::string& error) {
  std::lock_guard lock(state_mutex);
  auto& s = loaded_state();
  s.backend_url = base_url;
  // Keeps long error text from swelling the file and the notice.
  s.last_error = util::truncate_chars(error, 240);
  s.last_error_ms = now_ms();
  ++s.consecutive_failures;
  ++s.fail_total;
}

bool record_conn_success(const std::string& base_url, std::uint64_t latency_ms,
                         const std::optional<std::string>& prompt_version) {
  std::lock_guard lock(state_mutex);
  auto& s = loaded_state();
  // Must be read before the counter is cleared below. The result is true only for a success that
  // ends a row of failures.
  bool had_failures = s.consecutive_failures > 0;
  s.backend_url = base_url;
  s.last_ok_ms = now_ms();
  s.last_latency_ms = latency_ms;
  s.consecutive_failures = 0;
  ++s.ok_total;
  // A reply without a version keeps the one already known.
  if (prompt_version) s.prompt_version = prompt_version;
  return had_failures;
}

// Counts as neither success nor failure in the totals. A row of failures stays open, so
// has_recent_conn_failure can still report it after a good probe.
void record_conn_probe_ok(const std::string& base_url, std::uint64_t latency_ms) {
  std::lock_guard lock(state_mutex);
  auto& s = loaded_state();
  s.backend_url = base_url;
  s.last_ok_ms = now_ms();
  s.last_latency_ms = latency_ms;
}

void save_conn_state(bool force) {
  auto now = now_ms();
  {
    std::lock_guard gate(gate_mutex);
    // After a save at 100000, an unforced call at 115000 returns and one at 120000 goes on. The
    // slot is claimed before the write, so other unforced callers do not pile up behind it.
    if (!force && now - gate_ms < kSaveGapMs) return;
    gate_ms = now;
  }
  std::lock_guard save(save_mutex);
  // Locks state_mutex itself, so that mutex must not be held here. It also makes sure the file has
  // been read before prepare_save is asked about it.
  ConnState copy = conn_state_copy();
  auto path = conn_state_path();
  if (!path) return;
  {
    std::lock_guard lock(state_mutex);
    if (!file.prepare_save(*path)) return;
  }
  // Best effort: the state in memory is still current.
  (void)store::write_file_atomic(*path, conn_state_json(copy));
}

bool has_recent_conn_failure(const ConnState& s, std::int64_t now) {
  if (!s.last_error_ms || now - *s.last_error_ms >= kRecentMs) return false;
  // With no open failures, an error at 1000 followed by a success at 2000 is over; an error later
  // than the last success still counts.
  return s.consecutive_failures > 0 || !s.last_ok_ms || *s.last_error_ms > *s.last_ok_ms;
}

std::string connection_block(const ConnState& s, std::int64_t now) {
  // The empty string lets a caller add the block without a check of its own.
  if (!has_recent_conn_failure(s, now)) return "";
  return "[CONNECTION] Nolari Vantor (" + s.backend_url + ") had a problem " + util::format_ago(s.last_error_ms, now) +
         ": " + s.last_error.value_or("") +
         ". If a step fails with a connection error, it is the link to the backend, not your task - app_status shows "
         "the live state.\n\n";
}

// Drops changes not yet saved; the next access reads the file again. Clearing the gate lets the
// next unforced save through at once.
void reset_conn_state() {
  {
    std::lock_guard lock(state_mutex);
    cached.reset();
  }
  std::lock_guard gate(gate_mutex);
  gate_ms = 0;
}

}  // namespace trovik::agent

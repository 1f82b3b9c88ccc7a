/*
 * Keeps one process-wide record of counters, times and last errors in memory and writes it whole
 * as JSON. The note functions change the record under its lock, release it, then ask for a save,
 * which the throttle may refuse. A save takes the write lock first and the record's lock inside
 * it; taking them the other way round could deadlock. A file that gives no text or does not parse
 * leaves a default record.
 */
#include "bridge_memory/bridge_memory.hpp"

#include <chrono>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "store/record_store.hpp"
#include "util/json_read.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::bridge_memory {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The mutex guards `file` as well as the record. An empty `memory` means nothing has been loaded
// yet.
struct Store {
  std::mutex mutex;
  std::optional<BridgeMemory> memory;
  // How the file read: one that could not be read is left as it is.
  store::StoreFile file;
};

Store& store_cell() {
  static Store s;
  return s;
}

SaveThrottle& throttle() {
  static SaveThrottle t;
  return t;
}

// Saves of the one file never interleave their writes.
std::mutex& write_lock() {
  static std::mutex m;
  return m;
}

// Null means the key is absent. The duplicate test comes first, because the parsed object holds
// only one value per key and would hide the clash.
const json* member(const util::ParsedJson& parsed, std::string_view key) {
  if (parsed.duplicates.count({{}, std::string(key)})) throw std::runtime_error("duplicate field `" + std::string(key) + "`");
  auto it = parsed.value.find(key);
  return it == parsed.value.end() ? nullptr : &*it;
}

// The JSON library stores non-negative parsed integers as unsigned, so both kinds must be handled.
// 9223372036854775807 passes and one more is a mismatch, as is 1.0, which parses as floating
// point.
std::int64_t as_int64(const json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  util::mismatch(v, "i64");
}

// A signed value passes only when it is not negative, so -1 is a mismatch instead of wrapping to a
// huge count.
std::uint64_t as_uint64(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  util::mismatch(v, "u64");
}

// An absent key and an explicit null both give nothing, but a value of the wrong type still fails
// in `read`.
template <class T, class Read>
std::optional<T> optional_field(const util::ParsedJson& p, std::string_view key, Read read) {
  const json* v = member(p, key);
  if (!v || v->is_null()) return std::nullopt;
  return read(*v);
}

// Null is not taken as absent here: it goes on to `read`, and the counters' reader refuses it.
template <class Read>
auto required_field(const util::ParsedJson& p, std::string_view key, Read read) {
  const json* v = member(p, key);
  if (!v) throw std::runtime_error("missing field `" + std::string(key) + "`");
  return read(*v);
}

std::string as_string(const json& v) {
  if (!v.is_string()) util::mismatch(v, "a string");
  return v.get<std::string>();
}

template <class T>
ordered_json or_null(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

// The caller must hold the store's mutex, since `file` is used here without locking; taking the
// mutex again would deadlock.
std::optional<BridgeMemory> load_from_file() {
  auto path = bridge_memory_path();
  if (!path) return std::nullopt;
  auto text = store_cell().file.read(*path);
  if (!text) return std::nullopt;
  try {
    return parse_bridge_memory(*text);
  } catch (const std::exception&) {
    store_cell().file.not_a_record();
    return std::nullopt;
  }
}

}  // namespace

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string bridge_memory_text(const BridgeMemory& m) {
  ordered_json j;
  j["last_connected_ms"] = or_null(m.last_connected_ms);
  j["last_paired_ms"] = or_null(m.last_paired_ms);
  j["paired_via"] = or_null(m.paired_via);
  j["last_disconnected_ms"] = or_null(m.last_disconnected_ms);
  j["connects_total"] = m.connects_total;
  j["pairs_total"] = m.pairs_total;
  j["last_link_failure"] = or_null(m.last_link_failure);
  j["last_link_failure_ms"] = or_null(m.last_link_failure_ms);
  j["tasks_ok"] = m.tasks_ok;
  j["tasks_failed"] = m.tasks_failed;
  j["tasks_timed_out"] = m.tasks_timed_out;
  j["last_task_error"] = or_null(m.last_task_error);
  j["last_task_error_ms"] = or_null(m.last_task_error_ms);
  j["consecutive_task_failures"] = m.consecutive_task_failures;
  j["last_task_secs"] = or_null(m.last_task_secs);
  // Invalid UTF-8 in a stored text is written as the replacement character; the default handler
  // would make dump throw.
  return j.dump(2, ' ', false, json::error_handler_t::replace);
}

BridgeMemory parse_bridge_memory(std::string_view text) {
  auto p = util::parse_noting_duplicates(text);
  if (!p.value.is_object()) util::mismatch(p.value, "struct BridgeMemory");
  // Filled locally, so a field that throws leaves no half-read record behind.
  BridgeMemory m;
  m.last_connected_ms = optional_field<std::int64_t>(p, "last_connected_ms", as_int64);
  m.last_paired_ms = optional_field<std::int64_t>(p, "last_paired_ms", as_int64);
  m.paired_via = optional_field<std::string>(p, "paired_via", as_string);
  m.last_disconnected_ms = optional_field<std::int64_t>(p, "last_disconnected_ms", as_int64);
  m.connects_total = required_field(p, "connects_total", as_uint64);
  m.pairs_total = required_field(p, "pairs_total", as_uint64);
  m.last_link_failure = optional_field<std::string>(p, "last_link_failure", as_string);
  m.last_link_failure_ms = optional_field<std::int64_t>(p, "last_link_failure_ms", as_int64);
  m.tasks_ok = required_field(p, "tasks_ok", as_uint64);
  m.tasks_failed = required_field(p, "tasks_failed", as_uint64);
  m.tasks_timed_out = required_field(p, "tasks_timed_out", as_uint64);
  m.last_task_error = optional_field<std::string>(p, "last_task_error", as_string);
  m.last_task_error_ms = optional_field<std::int64_t>(p, "last_task_error_ms", as_int64);
  auto failures = required_field(p, "consecutive_task_failures", as_uint64);
  // Checked before narrowing: 4294967295 fits, while 4294967296 would otherwise become 0.
  if (failures > std::numeric_limits<std::uint32_t>::max()) util::mismatch(p.value["consecutive_task_failures"], "u32");
  m.consecutive_task_failures = static_cast<std::uint32_t>(failures);
  m.last_task_secs = optional_field<std::uint64_t>(p, "last_task_secs", as_uint64);
  return m;
}

std::optional<std::filesystem::path> bridge_memory_path() { return store::config_dir() / "bridge_memory.json"; }

// The lock travels inside the returned object and is held until that object is destroyed. The
// mutex is not recursive, so a thread must not call this again while it still holds an access.
MemoryAccess lock_bridge_memory() {
  auto& s = store_cell();
  std::unique_lock lock(s.mutex);
  // A failed load is stored as a default record, so the file is not read again on later calls.
  if (!s.memory) s.memory = load_from_file().value_or(BridgeMemory{});
  return MemoryAccess(std::move(lock), *s.memory);
}

BridgeMemory bridge_memory_copy() {
  auto access = lock_bridge_memory();
  return *access;
}

// Test and update share one lock, so two threads cannot both claim the same slot. The slot is
// spent before anything is written, and a save that then fails still counts.
bool SaveThrottle::claim(bool force, std::int64_t now) {
  std::lock_guard lock(mutex_);
  // A gap of 14,999 ms is refused and one of 15,000 passes.
  if (!force && now - last_save_ms_ <= 14'999) return false;
  last_save_ms_ = now;
  return true;
}

void save_bridge_memory(bool force) {
  if (!throttle().claim(force, now_ms())) return;
  auto path = bridge_memory_path();
  if (!path) return;
  // The copy is taken under the write lock, so saves land in the order
  // of the states they copy: an older state never overwrites a newer one.
  std::lock_guard lock(write_lock());
  auto copy = bridge_memory_copy();
  {
    // The copy above has already released this mutex, which is taken again because it guards
    // `file`. It is let go before the write, so threads noting results do not wait for the disk.
    std::lock_guard cell(store_cell().mutex);
    if (!store_cell().file.prepare_save(*path)) return;
  }
  // On failure the record stays in memory; the next save writes it all.
  (void)store::write_file_atomic(*path, bridge_memory_text(copy));
}

void note_browser_task_ok(std::optional<std::uint64_t> secs) {
  {
    // The inner block ends the access, and with it the lock, before the save locks the same mutex.
    auto m = lock_bridge_memory();
    m->tasks_ok += 1;
    m->consecutive_task_failures = 0;
    // Without a duration the previous one is kept.
    if (secs) m->last_task_secs = secs;
  }
  save_bridge_memory(false);
}

void note_browser_task_failed(const std::string& error, bool timed_out) {
  // A cancelled task counts neither way: it also leaves the run of consecutive failures as it was.
  if (util::lower_text(error).find("cancel") != std::string::npos) return;
  {
    auto m = lock_bridge_memory();
    m->tasks_failed += 1;
    // A time-out is counted in both totals, so tasks_timed_out is a part of tasks_failed.
    if (timed_out) m->tasks_timed_out += 1;
    m->consecutive_task_failures += 1;
    m->last_task_error = std::string(util::first_chars(error, 200));
    m->last_task_error_ms = now_ms();
  }
  // Forced, so a failure is not held back by the throttle as a success may be.
  save_bridge_memory(true);
}

}  // namespace trovik::bridge_memory

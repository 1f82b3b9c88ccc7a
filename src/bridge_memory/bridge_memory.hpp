#pragma once
// How the link with the browser extension has behaved, kept across restarts
// in bridge_memory.json: loaded on first use, saved whole, unforced saves
// throttled to one per 15 seconds.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace trovik::bridge_memory {

// Wall-clock milliseconds since 1970.
std::int64_t now_ms();

struct BridgeMemory {
  std::optional<std::int64_t> last_connected_ms;
  std::optional<std::int64_t> last_paired_ms;
  std::optional<std::string> paired_via;
  std::optional<std::int64_t> last_disconnected_ms;
  std::uint64_t connects_total = 0;
  std::uint64_t pairs_total = 0;
  std::optional<std::string> last_link_failure;
  std::optional<std::int64_t> last_link_failure_ms;
  std::uint64_t tasks_ok = 0;
  std::uint64_t tasks_failed = 0;
  std::uint64_t tasks_timed_out = 0;
  std::optional<std::string> last_task_error;
  std::optional<std::int64_t> last_task_error_ms;
  std::uint32_t consecutive_task_failures = 0;
  std::optional<std::uint64_t> last_task_secs;
  bool operator==(const BridgeMemory&) const = default;
};

// The file's form: every key in order, absent values as null. Reading is
// strict (a missing counter, a duplicate key, a wrong type or trailing text
// throw std::runtime_error); other keys are ignored.
std::string bridge_memory_text(const BridgeMemory& memory);
BridgeMemory parse_bridge_memory(std::string_view text);

std::optional<std::filesystem::path> bridge_memory_path();

// Exclusive access to the process-wide record, loaded from its file the
// first time. Release it before saving.
class MemoryAccess {
 public:
  MemoryAccess(std::unique_lock<std::mutex> lock, BridgeMemory& memory) : lock_(std::move(lock)), memory_(&memory) {}
  BridgeMemory* operator->() { return memory_; }
  BridgeMemory& operator*() { return *memory_; }

 private:
  std::unique_lock<std::mutex> lock_;
  BridgeMemory* memory_;
};
MemoryAccess lock_bridge_memory();
BridgeMemory bridge_memory_copy();

// Decides which saves run: a forced one always, an unforced one only when
// the last save that ran is at least 15,000 ms back.
class SaveThrottle {
 public:
  bool claim(bool force, std::int64_t now);

 private:
  std::mutex mutex_;
  std::int64_t last_save_ms_ = 0;
};

// Writes the record whole (temporary file, rename, 0600); failures are
// ignored. Saves never interleave.
void save_bridge_memory(bool force);

void note_browser_task_ok(std::optional<std::uint64_t> secs);
// Nothing is recorded for a text that holds "cancel" in any case.
void note_browser_task_failed(const std::string& error, bool timed_out);

}  // namespace trovik::bridge_memory

#include "notes/notes_digest.hpp"

#include <sodium.h>

#include <cerrno>
#include <mutex>
#include <optional>

#include "store/store.hpp"
#include "util/json_read.hpp"

namespace trovik::notes {
namespace {

using nlohmann::json;

// The record's read-change-write.
std::mutex record_mutex;

std::filesystem::path record_path() { return store::config_dir() / "notes_written.json"; }

// One name per notes file however the project folder was spelt.
std::string key_of(const std::filesystem::path& notes_file) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(notes_file, ec);
  return (ec ? notes_file : canonical).string();
}

std::string digest_of(std::string_view text) {
  static const int ready = sodium_init();
  (void)ready;
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     nullptr, 0);
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

// The record's map of file to digest; empty when the store is missing or
// malformed, nothing at all when it exists but cannot be read.
std::optional<json> read_record() {
  std::error_code ec;
  if (!std::filesystem::exists(record_path(), ec)) return json::object();
  auto text = store::read_file(record_path());
  if (!text) return std::nullopt;
  try {
    auto parsed = util::parse_noting_duplicates(*text);
    if (parsed.value.is_object()) return parsed.value;
  } catch (const std::exception&) {
  }
  return json::object();
}

}  // namespace

bool written_here(const std::filesystem::path& notes_file, std::string_view text) {
  std::lock_guard lock(record_mutex);
  auto record = read_record();
  if (!record) return false;
  auto it = record->find(key_of(notes_file));
  return it != record->end() && it->is_string() && it->get<std::string>() == digest_of(text);
}

void record_written(const std::filesystem::path& notes_file, std::string_view text) {
  std::lock_guard lock(record_mutex);
  auto record = read_record();
  if (!record) throw store::StoreError("the record of written notes cannot be read", EIO);
  (*record)[key_of(notes_file)] = digest_of(text);
  store::write_file_atomic(record_path(), record->dump(2) + "\n");
}

}  // namespace trovik::notes

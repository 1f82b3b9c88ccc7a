/*
 * Keeps one JSON object that maps each notes file's canonical path to a hex digest of the text
 * last recorded for it. record_written replaces the entry inside the store's update; written_here
 * loads the object and compares the entry with a fresh digest. A missing entry, one that is not a
 * string and a changed text all give false.
 */
#include "notes/notes_digest.hpp"

#include <sodium.h>

#include <optional>

#include "store/record_store.hpp"
#include "util/json_depth.hpp"

namespace trovik::notes {
namespace {

using nlohmann::json;

// One member per notes file: its path, the digest of what the app wrote.
store::RecordStore<json>& record() {
  static store::RecordStore<json> store({
      .path = [] { return std::optional(store::config_dir() / "notes_written.json"); },
      .parse = [](const std::string& text) -> std::optional<json> {
        json value = util::parse_bounded_json(text);
        // Valid JSON of another kind, such as an array, is turned down here, because files[key]
        // below needs an object.
        if (!value.is_object()) return std::nullopt;
        return value;
      },
      .text = [](const json& files) { return files.dump(2) + "\n"; },
      .save_failed = "Failed to save the record of written notes: ",
      .defaults = [] { return json::object(); },
      .cached = false,
  });
  return store;
}

// One name per notes file however the project folder was spelt.
std::string key_of(const std::filesystem::path& notes_file) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(notes_file, ec);
  // weakly_canonical accepts a path whose last parts do not exist. If it fails, the path as given
  // becomes the key.
  return (ec ? notes_file : canonical).string();
}

std::string digest_of(std::string_view text) {
  static const int ready = sodium_init();
  (void)ready;
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     nullptr, 0);
  // Two digits per byte and the closing zero: a 32-byte digest needs 65 characters.
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

}  // namespace

bool written_here(const std::filesystem::path& notes_file, std::string_view text) {
  json files = record().load();
  auto it = files.find(key_of(notes_file));
  return it != files.end() && it->is_string() && it->get<std::string>() == digest_of(text);
}

util::Result<void> record_written(const std::filesystem::path& notes_file, std::string_view text) {
  auto saved = record().update([&](json& files) { files[key_of(notes_file)] = digest_of(text); });
  if (!saved) return std::unexpected(saved.error());
  return {};
}

}  // namespace trovik::notes

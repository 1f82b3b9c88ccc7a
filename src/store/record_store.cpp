#include "store/record_store.hpp"

#include "util/log.hpp"

namespace trovik::store {

std::optional<std::string> StoreFile::read(const std::filesystem::path& path) {
  malformed_ = false;
  auto text = read_file(path);
  if (text) {
    unreadable_.reset();
    return *text;
  }
  if (!unreadable_) record_store::log_unreadable(path, text.error());
  unreadable_ = text.error();
  return std::nullopt;
}

util::Result<void> StoreFile::readable(const std::filesystem::path& path) const {
  if (unreadable_) return util::fail(record_store::unreadable_text(path, *unreadable_));
  return {};
}

util::Result<void> StoreFile::prepare_save(const std::filesystem::path& path) {
  if (auto ok = readable(path); !ok) return ok;
  if (malformed_) {
    if (auto kept = keep_aside(path); !kept) return kept;
    malformed_ = false;
  }
  return {};
}

namespace record_store {

std::string unreadable_text(const std::filesystem::path& path, const util::Error& error) {
  return "could not read " + path.filename().string() + ": " + error.message;
}

void log_unreadable(const std::filesystem::path& path, const util::Error& error) {
  util::log_warn("store", "could not read " + path.string() + ": " + error.message +
                              "; the defaults hold meanwhile, and no save writes over the file");
}

}  // namespace record_store
}  // namespace trovik::store

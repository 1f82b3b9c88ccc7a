#include "store/record_store.hpp"

#include "util/log.hpp"

namespace trovik::store {

std::optional<std::string> read_store_text(const std::filesystem::path& path, std::optional<util::Error>& read_error) {
  auto text = read_file(path);
  if (text) {
    read_error.reset();
    return *text;
  }
  if (!read_error) record_store::log_unreadable(path, text.error());
  read_error = text.error();
  return std::nullopt;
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

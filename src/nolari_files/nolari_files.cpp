#include "nolari_files/nolari_files.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "store/store.hpp"
#include "util/text.hpp"

namespace trovik::nolari_files {
namespace fs = std::filesystem;
namespace {

bool reserved(char32_t c) {
  switch (c) {
    case '<': case '>': case ':': case '"': case '|': case '?': case '*':
      return true;
    default:
      return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
  }
}

std::string last_component(std::string_view source) {
  std::size_t cut = source.find_last_of("/\\");
  if (cut != std::string_view::npos) source = source.substr(cut + 1);
  return std::string(util::trim_unicode(source));
}

std::optional<fs::path> home() {
  const char* h = std::getenv("HOME");
  if (h && *h) return fs::path(h);
  return std::nullopt;
}

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs ("$HOME/..." or absolute).
std::optional<fs::path> xdg_documents() {
  auto text = store::read_file(store::config_home() / "user-dirs.dirs").value_or(std::nullopt);
  if (!text) return std::nullopt;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    start = end + 1;
    std::size_t lead = line.find_first_not_of(" \t");
    if (lead == std::string::npos || line.compare(lead, key.size(), key) != 0) continue;
    std::string value = line.substr(lead + key.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
      auto h = home();
      if (!h) return std::nullopt;
      return value.size() == 5 ? *h : *h / value.substr(6);
    }
    if (!value.empty() && value.front() == '/') return fs::path(value);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string safe_file_name(const std::string& name, const std::string& path) {
  std::string source = util::has_non_space(util::lossy_utf8(name)) ? name : path;
  std::string base = last_component(util::lossy_utf8(source));
  std::string cleaned;
  util::for_each_char(base, [&](char32_t c, std::string_view bytes) {
    if (reserved(c))
      cleaned.push_back('_');
    else
      cleaned.append(bytes);
  });
  std::size_t first = cleaned.find_first_not_of(". ");
  if (first == std::string::npos) return "nolari-file.txt";
  std::size_t last = cleaned.find_last_not_of(". ");
  cleaned = cleaned.substr(first, last - first + 1);
  std::string out;
  std::size_t chars = 0;
  util::for_each_char(cleaned, [&](char32_t, std::string_view bytes) {
    if (chars++ < 150) out.append(bytes);
  });
  return out;
}

std::string format_byte_size(std::uint64_t count) {
  if (count < 1024) return std::to_string(count) + " B";
  bool kb = count < 1024 * 1024;
  double value = static_cast<double>(count) / (kb ? 1024.0 : 1024.0 * 1024.0);
  // to_chars ignores the locale GTK sets, so the point stays a point.
  char buf[48];
  auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1).ptr;
  return std::string(buf, end) + (kb ? " KB" : " MB");
}

fs::path documents_dir() {
  if (auto dir = xdg_documents()) return *dir;
  if (auto h = home()) return *h / "Documents";
  return store::temp_dir();
}

fs::path browser_files_dir(const std::optional<fs::path>& preferred) {
  if (preferred) return *preferred;
  return documents_dir() / "Nolari";
}

}  // namespace trovik::nolari_files

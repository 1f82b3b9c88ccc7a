#include "agent/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "store/store.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace fs = std::filesystem;

namespace trovik::agent {
namespace {

std::optional<std::string> env_value(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  std::string s(v);
  // Reject values that are not UTF-8.
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t before = pos;
    if (util::decode_utf8(s, pos) == 0xFFFD && !(pos - before == 3 && s.compare(before, 3, "\xEF\xBF\xBD") == 0))
      return std::nullopt;
  }
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<fs::path> xdg_user_dir(const std::string& kind) {
  auto home = home_folder();
  auto text = store::read_file(store::config_home() / "user-dirs.dirs").value_or(std::nullopt);
  if (!text) return std::nullopt;
  std::string key = "XDG_" + kind + "_DIR=";
  std::size_t start = 0;
  while (start <= text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + start, end - start);
    start = end + 1;
    line = util::trim_unicode(line);
    if (line.substr(0, key.size()) != key) continue;
    std::string value(line.substr(key.size()));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME/", 0) == 0) {
      if (!home) return std::nullopt;
      value = (*home / value.substr(6)).string();
    } else if (value == "$HOME") {
      return std::nullopt;
    }
    if (value.empty()) return std::nullopt;
    fs::path p = fs::path(value).lexically_normal();
    if (home && p == home->lexically_normal()) return std::nullopt;
    if (home && (p / "") == (home->lexically_normal() / "")) return std::nullopt;
    return p;
  }
  return std::nullopt;
}

namespace {

// Components as step 5 sees them: repeated "/" and inner "." dropped.
std::vector<std::string> components(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  bool first = true;
  if (!s.empty() && s[0] == '/') {
    out.push_back("/");
    first = false;
  }
  while (i < s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string part(s.substr(i, j - i));
    i = j + 1;
    if (part.empty()) continue;
    if (part == "." && !(first && out.empty())) continue;
    out.push_back(part);
    first = false;
  }
  return out;
}

bool starts_with_ci(std::string_view s, std::size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  return ascii_lower(s.substr(at, prefix.size())) == prefix;
}

}  // namespace

std::optional<fs::path> home_folder() {
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> folder_alias_dir(std::string_view name) {
  std::string n = ascii_lower(name);
  if (n == "~" || n == "home" || n == "$home") return home_folder();
  // "zuvavez" is the user's desktop folder.
  static const std::pair<const char*, const char*> table[] = {
      {"zuvavez", "DESKTOP"},   {"documents", "DOCUMENTS"}, {"my documents", "DOCUMENTS"},
      {"downloads", "DOWNLOAD"}, {"music", "MUSIC"},        {"pictures", "PICTURES"},
      {"videos", "VIDEOS"}};
  for (auto& [alias, kind] : table)
    if (n == alias) return xdg_user_dir(kind);
  return std::nullopt;
}

fs::path resolve_agent_path(std::string_view input) {
  std::string s(util::trim_unicode(input));
  std::size_t a = s.find_first_not_of('"');
  s = a == std::string::npos ? std::string() : s.substr(a);
  s.erase(s.find_last_not_of('"') + 1);

  for (int pass = 0; pass < 8; ++pass) {
    std::size_t p1 = s.find('%');
    if (p1 == std::string::npos) break;
    std::size_t p2 = s.find('%', p1 + 1);
    if (p2 == std::string::npos || p2 == p1 + 1) break;
    auto v = env_value(s.substr(p1 + 1, p2 - p1 - 1));
    if (!v) break;
    s = s.substr(0, p1) + *v + s.substr(p2 + 1);
  }

  for (int pass = 0; pass < 8; ++pass) {
    std::size_t at = std::string::npos;
    for (std::size_t i = 0; i + 5 <= s.size(); ++i)
      if (starts_with_ci(s, i, "$env:")) {
        at = i;
        break;
      }
    if (at == std::string::npos) break;
    std::size_t end = at + 5;
    while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_')) ++end;
    std::string name = s.substr(at + 5, end - at - 5);
    if (name.empty()) break;
    auto v = env_value(name);
    if (!v || v->empty()) break;
    s = s.substr(0, at) + *v + s.substr(end);
  }

  auto home = home_folder();
  if (s.size() >= 5 && s.compare(0, 5, "$HOME") == 0 && home) s = home->string() + s.substr(5);

  auto comps = components(s);
  if (!comps.empty() && comps[0] != "/" && comps[0] != "." && comps[0] != "..") {
    if (auto dir = folder_alias_dir(comps[0])) {
      fs::path out = *dir;
      for (std::size_t i = 1; i < comps.size(); ++i) out /= comps[i];
      return out;
    }
  }

  if (s.empty() || s[0] != '/') return s.empty() ? scratch_dir() : scratch_dir() / s;

  if (home) {
    auto hc = components(home->lexically_normal().string());
    if (comps.size() > hc.size() && std::equal(hc.begin(), hc.end(), comps.begin())) {
      const std::string& below = comps[hc.size()];
      if (below != "." && below != "..") {
        if (auto f = folder_alias_dir(below)) {
          fs::path written = *home / below;
          struct stat st {};
          if (f->lexically_normal() != written.lexically_normal() && ::stat(written.c_str(), &st) != 0) {
            fs::path out = *f;
            for (std::size_t i = hc.size() + 1; i < comps.size(); ++i) out /= comps[i];
            return out;
          }
        }
      }
    }
  }
  return fs::path(s);
}

bool is_private_folder(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

static bool make_private(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  return store::make_private_folder(dir);
}

std::optional<fs::path> private_temp_folder(const std::string& name) {
  fs::path tmp = store::temp_dir();
  fs::path first = tmp / name;
  if (make_private(first)) return first;
  fs::path second = tmp / (name + "-" + std::to_string(::getuid()));
  if (make_private(second)) return second;
  return std::nullopt;
}

static const char* kScratch = "trovik-agent-scratch";

fs::path scratch_dir() {
  if (auto p = private_temp_folder(kScratch)) return *p;
  // No usable folder: the path is still given; a file operation on it then
  // fails by itself, since it is another user's or a link.
  return store::temp_dir() / (std::string(kScratch) + "-" + std::to_string(::getuid()));
}

void remove_tree_no_follow(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    for (auto& e : entries) remove_tree_no_follow(e);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

void reset_scratch_dir() {
  if (auto p = private_temp_folder(kScratch)) {
    remove_tree_no_follow(*p);
    private_temp_folder(kScratch);
  }
}

}  // namespace trovik::agent

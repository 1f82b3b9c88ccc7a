#include "agent/exec/file_search.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <array>
#include <cstring>

#include "agent/cmdsafety/classify.hpp"
#include "agent/cmdsafety/places.hpp"
#include "agent/exec/file_exec.hpp"
#include "agent/exec/file_text.hpp"
#include "agent/guard/guard_config.hpp"
#include "agent/paths.hpp"
#include "store/store.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"
#include "util/blocking_call.hpp"

using nlohmann::json;

namespace trovik::agent {
namespace {

bool is_ascii(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) & 0x80) return false;
  return true;
}

void ascii_lower_into(std::string_view s, std::string& out) {
  out.resize(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
}

// Full Unicode lower case; names that are not UTF-8 are decoded lossily first.
std::string lower_name(std::string_view name) {
  if (is_ascii(name)) {
    std::string out;
    ascii_lower_into(name, out);
    return out;
  }
  return lower_text(util::is_valid_utf8(name) ? std::string(name) : utf8_lossy(name));
}

std::string join_path(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') out += '/';
  out.append(name);
  return out;
}

// The entry's own type, not following links; nothing when it cannot be read.
std::optional<bool> entry_is_folder(DIR* dir, const dirent* e) {
  if (e->d_type != DT_UNKNOWN) return e->d_type == DT_DIR;
  struct stat st {};
  if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return S_ISDIR(st.st_mode);
}

bool dot_or_dotdot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

DIR* open_folder(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* d = ::fdopendir(fd);
  if (!d) ::close(fd);
  return d;
}

std::optional<std::string_view> extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Reads a regular file of at most the search cap into `buf`, without blocking.
bool read_small_file(int dir_fd, const char* name, std::string& buf) {
  int fd = ::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kSearchFileCap;
  if (ok) {
    buf.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
      ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      if (got == buf.size()) {
        if (got > kSearchFileCap) {
          ok = false;
          break;
        }
        buf.resize(std::min<std::size_t>(buf.size() * 2, kSearchFileCap + 1));
      }
    }
    buf.resize(got);
  }
  ::close(fd);
  return ok;
}

std::string hit_line(const std::string& path, std::size_t number, std::string_view line) {
  std::string_view t = util::trim_unicode(line);
  t = t.substr(0, util::byte_offset(t, 200));
  return path + ":" + std::to_string(number) + ": " + std::string(t);
}

// Adds the hits of one file; true when the hit limit was reached.
bool search_text(const std::string& path, std::string_view text, const std::string& query, bool query_ascii,
                 std::string& lowered, std::vector<std::string>& hits) {
  if (query.find('\n') != std::string::npos) return false;
  if (query_ascii && is_ascii(text)) {
    // Whole-buffer search: a line holds the query exactly when the buffer
    // does at that place, since the query holds no line feed.
    ascii_lower_into(text, lowered);
    std::string_view low(lowered);
    std::size_t line_no = 1, counted_to = 0, from = 0;
    while (from < low.size()) {
      std::size_t at = low.find(query, from);
      if (at == std::string_view::npos) break;
      std::size_t start = low.rfind('\n', at);
      start = start == std::string_view::npos ? 0 : start + 1;
      line_no += static_cast<std::size_t>(std::count(text.begin() + counted_to, text.begin() + start, '\n'));
      counted_to = start;
      std::size_t end = low.find('\n', at);
      if (end == std::string_view::npos) end = low.size();
      std::size_t line_end = end > start && text[end - 1] == '\r' && end < text.size() ? end - 1 : end;
      hits.push_back(hit_line(path, line_no, text.substr(start, line_end - start)));
      if (hits.size() >= kSearchHits) return true;
      from = end + 1;
    }
    return false;
  }
  std::size_t number = 0;
  for (auto line : split_lines(text)) {
    ++number;
    if (is_ascii(line))
      ascii_lower_into(line, lowered);
    else
      lowered = lower_text(line);
    if (lowered.find(query) == std::string::npos) continue;
    hits.push_back(hit_line(path, number, line));
    if (hits.size() >= kSearchHits) return true;
  }
  return false;
}

// The private places stay out of a walk that starts outside them, as
// they stay out of what commands can read; one the user let the tool start
// in is walked.
std::function<bool(const std::string&)> hidden_below(const std::string& root) {
  auto home = home_folder();
  std::string h = home ? home->string() : std::string();
  auto hidden = [h](const std::string& p) { return (places::path_uses(p, h) & places::kHidden) != 0; };
  if (h.empty() || hidden(root)) return [](const std::string&) { return false; };
  return hidden;
}

}  // namespace

std::vector<std::string> find_files_task(const std::string& root, const std::string& needle) {
  util::note_blocking_call("file walk", "");
  const auto hidden = hidden_below(root);
  static constexpr std::array<std::string_view, 6> kSkip = {"node_modules", "$recycle.bin",        "windows",
                                                             ".git",         "appdata\\local\\temp", "target"};
  std::vector<std::string> matches, stack{root};
  std::size_t examined = 0;
  while (!stack.empty() && matches.size() < kFindMatches && examined < kFindEntries) {
    std::string folder = std::move(stack.back());
    stack.pop_back();
    DIR* dir = open_folder(folder);
    if (!dir) continue;
    while (dirent* e = ::readdir(dir)) {
      if (dot_or_dotdot(e->d_name)) continue;
      ++examined;
      std::string_view name = e->d_name;
      std::string full;
      if (lower_name(name).find(needle) != std::string::npos) {
        full = join_path(folder, utf8_lossy(name));
        matches.push_back(full);
        if (matches.size() >= kFindMatches) break;
      }
      if (entry_is_folder(dir, e).value_or(false)) {
        if (full.empty()) full = join_path(folder, utf8_lossy(name));
        std::string low = lower_name(full);
        if (!hidden(full) &&
            std::none_of(kSkip.begin(), kSkip.end(), [&](auto s) { return low.find(s) != std::string::npos; }))
          stack.push_back(std::move(full));
      }
    }
    ::closedir(dir);
  }
  return matches;
}

SearchHits search_in_files_task(const std::string& folder, const std::string& query,
                                const std::optional<std::string>& extension,
                                const std::optional<std::string>& unread_folder) {
  util::note_blocking_call("file walk", "");
  static constexpr std::array<std::string_view, 8> kSkip = {"node_modules", ".git",  "target",      "dist",
                                                             "build",        ".next", "__pycache__", ".venv"};
  SearchHits out;
  std::optional<struct stat> unread;
  if (unread_folder)
    if (struct stat st {}; ::stat(unread_folder->c_str(), &st) == 0) unread = st;
  const auto hidden = hidden_below(folder);
  std::vector<std::string> stack{folder};
  std::size_t files = 0;
  bool query_ascii = is_ascii(query);
  std::string buf, lowered;
  while (!stack.empty()) {
    std::string current = std::move(stack.back());
    stack.pop_back();
    DIR* dir = open_folder(current);
    if (!dir) continue;
    struct stat at {};
    if (unread && ::fstat(::dirfd(dir), &at) == 0 && at.st_dev == unread->st_dev && at.st_ino == unread->st_ino) {
      ::closedir(dir);
      continue;
    }
    bool end = false;
    while (dirent* e = ::readdir(dir)) {
      if (dot_or_dotdot(e->d_name)) continue;
      auto is_folder = entry_is_folder(dir, e);
      if (!is_folder) continue;
      std::string_view name = e->d_name;
      if (*is_folder) {
        std::string sub = join_path(current, utf8_lossy(name));
        if (std::find(kSkip.begin(), kSkip.end(), name) == kSkip.end() && !hidden(sub)) stack.push_back(std::move(sub));
        continue;
      }
      if (hidden(join_path(current, utf8_lossy(name)))) continue;
      if (files + 1 > kSearchFiles || out.lines.size() >= kSearchHits) {
        out.stopped = true;
        end = true;
        break;
      }
      ++files;
      if (extension) {
        auto ext = extension_of(name);
        if (!ext || lower_name(*ext) != *extension) continue;
      }
      if (!read_small_file(::dirfd(dir), e->d_name, buf)) continue;
      if (!is_ascii(buf) && !util::is_valid_utf8(buf)) continue;
      search_text(join_path(current, utf8_lossy(name)), buf, query, query_ascii, lowered, out.lines);
    }
    ::closedir(dir);
    if (end) break;
  }
  return out;
}

std::string clean_extension_filter(std::string_view raw) {
  std::string_view s = util::trim_unicode(raw);
  while (s.substr(0, 2) == "*.") s.remove_prefix(2);
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  return lower_text(std::string(s));
}

ToolOutcome tool_find_files(const json& args) {
  std::string needle = lower_text(std::string(util::trim_unicode(text_arg(args, "name_contains"))));
  if (needle.empty()) return outcome_error("name_contains is required");
  std::string root = text_arg(args, "root");
  if (util::trim_unicode(root).empty()) {
    auto home = home_folder();
    root = home ? utf8_lossy(home->string()) : "C:\\";
  }
  std::vector<std::string> matches;
  try {
    matches = find_files_task(root, needle);
  } catch (const std::exception& e) {
    return outcome_error(std::string("search task failed: ") + e.what());
  }
  std::size_t count = matches.size();
  return {std::to_string(count) + " match(es)", std::nullopt, {{"matches", matches}, {"count", count}}};
}

ToolOutcome tool_search_in_files(const json& args) {
  std::string folder(util::trim_unicode(text_arg(args, "folder")));
  std::string query = lower_text(std::string(util::trim_unicode(text_arg(args, "query"))));
  std::string ext = clean_extension_filter(text_arg(args, "extension"));
  if (folder.empty() || query.empty()) return outcome_error("search_in_files needs 'folder' and 'query'");
  SearchHits hits;
  try {
    std::optional<std::string> settings;
    if (!load_guard_config().unrestricted) settings = store::config_dir().string();
    hits = search_in_files_task(resolve_agent_path(folder).string(), query,
                                ext.empty() ? std::nullopt : std::optional<std::string>(ext), settings);
  } catch (const std::exception& e) {
    return outcome_error(std::string("search failed: ") + e.what());
  }
  if (hits.lines.empty())
    return outcome_result(hits.stopped
                              ? "No matches in the files scanned - narrow the folder or add an extension filter."
                              : "No matches.");
  std::string result;
  for (const auto& l : hits.lines) {
    if (!result.empty()) result += '\n';
    result += l;
  }
  if (hits.stopped) result += "\n\u2026(stopped early - narrow the search for more)";
  std::size_t n = hits.lines.size();
  return {std::to_string(n) + " match" + (n == 1 ? "" : "es"), std::nullopt, {{"result", result}}};
}

}  // namespace trovik::agent

/*
 * Reads folders through opendir and readdir, either for one sorted listing or for a search by name
 * down a tree. Both go through next_entry() and entry_is_dir(), so they agree on what counts as a
 * folder and leave out entries whose type can't be read, such as broken links. File names are raw
 * bytes here: the search opens subfolders by those bytes, while names and paths handed out are
 * first repaired to valid UTF-8. Failures to open matter to a listing, which throws, but not to a
 * search, which passes over the folder.
 */
#include "workspace/fs_browse.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dispatch/command.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"
#include "util/blocking_call.hpp"

namespace trovik::workspace {
namespace {

constexpr std::uint32_t kMaxExamined = 20000;
constexpr int kMaxDepth = 8;

// Asked for folders alone: both callers test the entry's type first, so a plain file named "dist"
// still shows up.
bool is_hidden_folder(std::string_view name) {
  static constexpr std::string_view kHidden[] = {"node_modules", ".git", "target", "dist", "dist-firefox",
                                                 "__pycache__"};
  return std::find(std::begin(kHidden), std::end(kHidden), name) != std::end(kHidden);
}

std::string join(const std::string& folder, std::string_view name) {
  return folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
}

// Closes the stream when it goes out of scope, also when an exception leaves the listing. Copying
// is deleted because two copies would close the same stream twice.
struct Folder {
  DIR* dir = nullptr;
  explicit Folder(const std::string& path) : dir(::opendir(path.c_str())) {}
  ~Folder() {
    if (dir) ::closedir(dir);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
};

// Whether the entry is a folder, a link to one counting as one; nothing
// when its type or its link's target cannot be read.
std::optional<bool> entry_is_dir(DIR* dir, const dirent& entry) {
  struct stat st {};
  // Lookups relative to the open folder need just the entry's name, not a joined path.
  int dfd = ::dirfd(dir);
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    if (::fstatat(dfd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    // DT_REG stands here for everything that is neither a link nor a folder; the code below asks
    // no finer question.
    type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
  }
  if (type != DT_LNK) return type == DT_DIR;
  // This second look follows the link. A link whose target is gone fails here and gives nullopt,
  // not "a file".
  if (::fstatat(dfd, entry.d_name, &st, 0) != 0) return std::nullopt;
  return S_ISDIR(st.st_mode);
}

// The next entry but "." and "..", in the system's order; null at the end.
const dirent* next_entry(DIR* dir) {
  const dirent* entry;
  while ((entry = ::readdir(dir)) && (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))) {
  }
  return entry;
}

struct Search {
  std::string query;
  std::size_t limit = 30;
  std::uint32_t examined = 0;
  std::vector<DirEntryInfo> found;

  // Either limit ends the whole walk, not just the folder being read.
  bool full() const { return found.size() >= limit || examined >= kMaxExamined; }

  // An explicit stack of open folders, so depth costs no native stack.
  void walk(const std::string& root) {
    // The folder sits behind a pointer because Folder can't be moved, and the vector has to move
    // its levels as it grows.
    struct Level {
      std::unique_ptr<Folder> folder;
      std::string path;
    };
    std::vector<Level> stack;
    auto enter = [&](const std::string& path) {
      // The root enters at stack size 0 and a folder 8 levels down at size 8, which still passes;
      // one at level 9 is refused. This also ends loops made by links that lead back to a parent
      // folder.
      if (static_cast<int>(stack.size()) > kMaxDepth || full()) return;
      auto folder = std::make_unique<Folder>(path);
      if (folder->dir) stack.push_back({std::move(folder), path});
    };
    enter(root);
    while (!stack.empty()) {
      if (full()) return;
      Level& top = stack.back();
      const dirent* entry = next_entry(top.folder->dir);
      if (!entry) {
        stack.pop_back();
        continue;
      }
      // Counted before any filter, so hidden folders and unreadable entries use up the limit too.
      ++examined;
      auto is_dir = entry_is_dir(top.folder->dir, *entry);
      if (!is_dir) continue;
      std::string name = util::lossy_utf8(entry->d_name);
      if (*is_dir && is_hidden_folder(entry->d_name)) continue;
      // Must be built before enter(), whose push_back may move the levels and leave `top`
      // dangling.
      std::string path = join(top.path, entry->d_name);
      if (util::lower_text(name).find(query) != std::string::npos) found.push_back({name, util::lossy_utf8(path), *is_dir});
      if (*is_dir) enter(path);
    }
  }
};

}  // namespace

std::string home_dir() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset and falls through to the user database.
  if (home && *home) return util::lossy_utf8(home);
  std::string buf(16384, '\0');
  passwd pw{}, *found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return util::lossy_utf8(found->pw_dir);
  throw CommandError("Could not determine your home directory.");
}

std::vector<DirEntryInfo> list_dir(const std::string& path) {
  util::note_blocking_call("folder listing", "");
  Folder folder(path);
  if (!folder.dir) throw CommandError("Could not open " + path + ": " + util::os_error_text(errno));
  std::vector<DirEntryInfo> entries;
  std::vector<std::string> keys;
  // The folder's own part of each path is repaired once, not per entry.
  const std::string folder_text = util::lossy_utf8(path);
  while (const dirent* entry = next_entry(folder.dir)) {
    auto is_dir = entry_is_dir(folder.dir, *entry);
    if (!is_dir || (*is_dir && is_hidden_folder(entry->d_name))) continue;
    std::string name = util::lossy_utf8(entry->d_name);
    // keys[i] belongs to entries[i], so both grow together, after the filter; the key is taken
    // before `name` is moved away.
    keys.push_back(util::lower_text(name));
    std::string full = join(folder_text, name);
    entries.push_back({std::move(name), std::move(full), *is_dir});
  }
  // Sorted by index: moving the entries themselves costs three texts a swap.
  std::vector<std::uint32_t> order(entries.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (entries[a].is_dir != entries[b].is_dir) return entries[a].is_dir;
    return keys[a] < keys[b];
  });
  std::vector<DirEntryInfo> out;
  out.reserve(entries.size());
  for (auto i : order) out.push_back(std::move(entries[i]));
  return out;
}

// Works on the text alone, without touching the disk or resolving "..". "/a/b/" gives "/a", "/a"
// gives "/", while "/" and a bare "a" have no parent.
std::optional<std::string> parent_dir(const std::string& path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p.empty() || p == "/") return std::nullopt;
  auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view parent = p.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return util::lossy_utf8(parent);
}

std::vector<DirEntryInfo> search_files(const std::string& root, const std::string& query,
                                       std::optional<std::uint32_t> limit) {
  util::note_blocking_call("file walk", "");
  std::string wanted = util::lower_text(util::trim_unicode(query));
  if (wanted.empty()) return {};
  Search search;
  search.query = wanted;
  // A limit of 0 becomes 1 and 500 becomes 100.
  search.limit = std::clamp<std::size_t>(limit.value_or(30), 1, 100);
  search.walk(root);
  return std::move(search.found);
}

}  // namespace trovik::workspace

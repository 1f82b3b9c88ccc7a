#include "store/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#include "util/blocking_call.hpp"
#include "util/log.hpp"
#include "util/os_error.hpp"

namespace trovik::store {
namespace fs = std::filesystem;
namespace {

fs::path xdg_or(const char* var, const char* fallback_under_home) {
  const char* v = std::getenv(var);
  if (v && v[0] == '/') return v;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / fallback_under_home;
}

std::string random_suffix() {
  std::random_device rd;
  std::ostringstream out;
  out << std::hex << rd() << rd();
  return out.str();
}

}  // namespace

fs::path config_home() { return xdg_or("XDG_CONFIG_HOME", ".config"); }
fs::path config_dir() { return config_home() / "trovik"; }
fs::path data_dir() { return xdg_or("XDG_DATA_HOME", ".local/share") / "trovik"; }
fs::path cache_dir() { return xdg_or("XDG_CACHE_HOME", ".cache") / "trovik"; }

fs::path temp_dir() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? fs::path(t) : fs::path("/tmp");
}

bool make_private_folder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  return (st.st_mode & 077) == 0 || ::chmod(dir.c_str(), 0700) == 0;
}

void make_app_folders() {
  for (const auto& dir : {config_dir(), data_dir(), cache_dir()}) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    make_private_folder(dir);
  }
}

namespace {

// The app's own folder that holds `path`, if it lies in one.
std::optional<fs::path> app_folder_of(const fs::path& path) {
  for (const auto& root : {config_dir(), data_dir(), cache_dir(), temp_dir()}) {
    auto rel = path.lexically_normal().lexically_relative(root);
    if (!rel.empty() && *rel.begin() != "..") return root;
  }
  return std::nullopt;
}

// Creates the folders that hold `path`; those from the app's folder down
// (below the shared temporary folder: from its first level down) are made
// private.
util::Result<void> make_parent_folders(const fs::path& path) {
  const fs::path parent = path.parent_path();
  std::error_code ec;
  auto root = app_folder_of(path);
  if (!root) {
    fs::create_directories(parent, ec);
    return {};
  }
  fs::create_directories(root->parent_path(), ec);
  auto make = [&](const fs::path& d) -> util::Result<void> {
    if (make_private_folder(d)) return {};
    std::error_code link_ec;
    // Said plainly: a linked folder lists its contents everywhere else, so
    // "not private" alone would not tell the user why only saves fail.
    if (fs::is_symlink(d, link_ec))
      return util::fail(d.string() + " is a symbolic link; the app only writes into real folders of its own");
    return util::fail(d.string() + " is not a private folder of this user");
  };
  fs::path dir = *root;
  if (*root != temp_dir())
    if (auto made = make(dir); !made) return made;
  for (const auto& part : parent.lexically_normal().lexically_relative(*root)) {
    if (part == "." || part.empty()) continue;
    dir /= part;
    if (auto made = make(dir); !made) return made;
  }
  return {};
}

// A store that another program replaced by a link is saved in the app's
// folder, in place of the link; the line says where the link pointed.
void note_replaced_link(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return;
  std::error_code ec;
  auto target = fs::read_symlink(path, ec);
  util::log_warn("store", path.string() + " was a link to " + util::peer_quote(target.string()) +
                              "; the save replaces the link with the file, and the link's target is left as it was");
}

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "a special file";
}

}  // namespace

util::Result<void> write_file_atomic(const fs::path& path, const std::string& bytes) {
  util::note_blocking_call("store write", path.filename().native());
  if (auto made = make_parent_folders(path); !made) return made;
  fs::path tmp = path;
  tmp += ".tmp-" + random_suffix();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return util::fail(util::os_error_text(errno));
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return util::fail(util::os_error_text(err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::fchmod(fd, 0600);
  // A full disk or a lost network share can report the failure only here.
  int err = ::fsync(fd) != 0 ? errno : 0;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) note_replaced_link(path);
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return util::fail(util::os_error_text(err));
  }
  return {};
}

util::Result<std::optional<std::string>> read_file(const fs::path& path, std::uint64_t cap) {
  util::note_blocking_call("store read", path.filename().native());
  // Opened without waiting: a FIFO in a store's place must not hold the
  // reader (and the store's lock) until some program writes to it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return util::fail(util::os_error_text(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return util::fail(util::os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return util::fail(util::os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return util::fail(std::string(kind_of(st.st_mode)) + ", not a file");
  auto too_large = [&](std::uint64_t size) {
    return util::fail("too large (" + std::to_string(size) + " bytes; a file of this store holds at most " +
                      std::to_string(cap) + ")");
  };
  if (static_cast<std::uint64_t>(st.st_size) > cap) return too_large(static_cast<std::uint64_t>(st.st_size));
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::fail(util::os_error_text(errno));
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // A file that grows while it is read is held to the same cap.
    if (text.size() > cap) return too_large(text.size());
  }
  return std::optional<std::string>(std::move(text));
}

util::Result<void> keep_aside(const fs::path& path) {
  fs::path kept = path;
  kept += ".invalid";
  if (::rename(path.c_str(), kept.c_str()) != 0) {
    int err = errno;
    if (err == ENOENT) return {};
    util::log_warn("store", "could not keep " + path.string() + " aside as " + kept.filename().string() + ": " +
                                util::os_error_text(err) + "; it is not written over");
    return util::fail("could not keep " + path.filename().string() + " aside as " + kept.filename().string() +
                      ": " + util::os_error_text(err));
  }
  // The copy may hold a token: it is the user's alone, as the store was.
  struct stat st {};
  if (::lstat(kept.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(kept.c_str(), 0600);
  util::log_warn("store", path.string() + " does not hold a valid record; kept as " + kept.filename().string() +
                              " before the save");
  return {};
}

}  // namespace trovik::store

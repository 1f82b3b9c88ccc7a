#include "agent/process/landlock_rules.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace trovik::agent::boundary {
namespace {

// The rights by the version that brought them; the system's headers may be
// older than the kernel (Debian 12's know version 2).
constexpr std::uint64_t kExecute = 1ULL << 0, kWriteFile = 1ULL << 1, kReadFile = 1ULL << 2, kReadDir = 1ULL << 3,
                        kRemoveDir = 1ULL << 4, kRemoveFile = 1ULL << 5, kMakeChar = 1ULL << 6, kMakeDir = 1ULL << 7,
                        kMakeReg = 1ULL << 8, kMakeSock = 1ULL << 9, kMakeFifo = 1ULL << 10, kMakeBlock = 1ULL << 11,
                        kMakeSym = 1ULL << 12, kRefer = 1ULL << 13, kTruncate = 1ULL << 14, kIoctlDev = 1ULL << 15,
                        kResolveUnix = 1ULL << 16;
constexpr std::uint64_t kScopeAbstractUnix = 1ULL << 0, kScopeSignal = 1ULL << 1;

constexpr std::uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;
constexpr std::uint64_t kRead = kReadFile | kExecute;
constexpr std::uint64_t kMake = kMakeDir | kMakeReg | kMakeSock | kMakeFifo | kMakeSym | kRefer;
constexpr std::uint64_t kWrite = kWriteFile | kRemoveDir | kRemoveFile | kMake | kTruncate;

// The ruleset attribute as the newest kernels read it; older ones read a prefix.
struct RulesetAttr {
  std::uint64_t handled_access_fs = 0;
  std::uint64_t handled_access_net = 0;
  std::uint64_t scoped = 0;
};

// Listing stays allowed: names stay visible, contents do not.
std::uint64_t handled_rights(int abi) {
  std::uint64_t r = kExecute | kWriteFile | kReadFile | kRemoveDir | kRemoveFile | kMakeChar | kMakeDir | kMakeReg |
                    kMakeSock | kMakeFifo | kMakeBlock | kMakeSym;
  if (abi >= 2) r |= kRefer;
  if (abi >= 3) r |= kTruncate;
  if (abi >= 5) r |= kIoctlDev;
  if (abi >= 9) r |= kResolveUnix;
  return r & ~kReadDir;
}

std::size_t attr_size(int abi) {
  if (abi >= 6) return sizeof(RulesetAttr);
  if (abi >= 4) return offsetof(RulesetAttr, scoped);
  return offsetof(RulesetAttr, handled_access_net);
}

std::string joined(const std::string& dir, const char* name) { return dir == "/" ? "/" + std::string(name) : dir + "/" + name; }

std::string errno_text(const char* what, const std::string& path = {}) {
  return std::string(what) + (path.empty() ? "" : " " + path) + ": " + std::strerror(errno);
}

// Builds a ruleset; the descriptor and the folders it listed are handed
// over by take().
class Builder {
 public:
  explicit Builder(int abi) : abi_(abi), handled_(handled_rights(abi)) {}
  ~Builder() {
    if (fd_ >= 0) ::close(fd_);
  }

  std::optional<std::string> create() {
    RulesetAttr attr;
    attr.handled_access_fs = handled_;
    if (abi_ >= 6) attr.scoped = kScopeAbstractUnix | kScopeSignal;
    fd_ = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, attr_size(abi_), 0));
    if (fd_ < 0) return errno_text("landlock_create_ruleset");
    return std::nullopt;
  }

  // Grants `rights` beneath `path`, except beneath each of `avoid`: the
  // folders on the way to one are granted entry by entry, so that the
  // entry leading to it (and links, which are judged where they lead) get
  // nothing. A folder on the way keeps the rights to make entries, which
  // touch nothing already there.
  std::optional<std::string> grant(const std::string& path, std::uint64_t rights, const std::vector<std::string>& avoid) {
    bool on_the_way = false;
    for (const auto& a : avoid) {
      if (at_or_inside(path, a)) return std::nullopt;
      if (at_or_inside(a, path)) on_the_way = true;
    }
    if (!on_the_way) return add(path, rights);
    if (auto e = add(path, rights & kMake)) return e;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return std::nullopt;
    // Stamped before the first entry is read: one made meanwhile makes it
    // stale. File times are coarse: a folder changed in this very tick (or
    // second, where its file system keeps no finer time) may change again
    // with the same time, so that ruleset serves one command only.
    struct stat st {};
    if (::fstat(::dirfd(dir), &st) == 0) listed_.push_back({path, st.st_dev, st.st_ino, st.st_mtim});
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const timespec& m = st.st_mtim;
    if (!(m.tv_sec < now.tv_sec || (m.tv_nsec != 0 && m.tv_sec == now.tv_sec && m.tv_nsec < now.tv_nsec)))
      settled_ = false;
    std::optional<std::string> failed;
    while (dirent* d = ::readdir(dir)) {
      if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
      std::string entry = joined(path, d->d_name);
      struct stat link {};
      if (d->d_type == DT_LNK ||
          (d->d_type == DT_UNKNOWN && (::lstat(entry.c_str(), &link) != 0 || S_ISLNK(link.st_mode))))
        continue;
      if ((failed = grant(entry, rights, avoid))) break;
    }
    ::closedir(dir);
    return failed;
  }

  std::optional<std::string> add(const std::string& path, std::uint64_t rights) {
    rights &= handled_;
    if (!rights) return std::nullopt;
    int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;  // gone meanwhile, or a link: nothing to grant
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) rights &= kFileRights;
    if (S_ISLNK(st.st_mode)) rights = 0;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights;
    rule.parent_fd = fd;
    long rc = rights ? ::syscall(SYS_landlock_add_rule, fd_, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) : 0;
    int saved = errno;
    ::close(fd);
    errno = saved;
    return rc == 0 ? std::nullopt : std::optional(errno_text("landlock_add_rule", path));
  }

  int take() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  std::vector<Ruleset::Listed> listed_;
  bool settled_ = true;

 private:
  int abi_;
  std::uint64_t handled_;
  int fd_ = -1;
};

std::optional<std::string> add_rules(Builder& set, const Rules& r) {
  if (auto e = set.grant("/", kRead, r.hidden)) return e;
  // A kept place is kept from the writable places around it, not from one
  // inside it (a project in the home folder, a cache in ~/.cargo).
  auto unwritable_around = [&](const std::string& w) {
    std::vector<std::string> out = r.hidden;
    for (const auto& k : r.kept)
      if (!at_or_inside(w, k)) out.push_back(k);
    return out;
  };
  const std::vector<std::string> unwritable = unwritable_around("/");
  for (const auto& w : r.writable)
    if (auto e = set.grant(w, kWrite | kRead, unwritable_around(w))) return e;
  for (const auto& d : r.devices)
    if (auto e = set.grant(d, kReadFile | kWriteFile | kIoctlDev, r.hidden)) return e;
  for (const auto& u : r.unix_sockets)
    if (auto e = set.grant(u, kResolveUnix, unwritable)) return e;
  return std::nullopt;
}

}  // namespace

bool at_or_inside(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

int kernel_landlock_abi() {
  long v = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return v > 0 ? static_cast<int>(v) : 0;
}

std::variant<std::shared_ptr<const Ruleset>, std::string> Ruleset::build(const Rules& rules) {
  Builder set(rules.abi);
  if (auto e = set.create()) return *e;
  if (auto e = add_rules(set, rules)) return *e;
  const int fd = set.take();
  return std::shared_ptr<const Ruleset>(new Ruleset(fd, std::move(set.listed_), set.settled_));
}

Ruleset::~Ruleset() { ::close(fd); }

bool Ruleset::stale() const {
  if (!settled_) return true;
  for (const auto& l : listed_) {
    struct stat st {};
    if (::stat(l.path.c_str(), &st) != 0 || st.st_dev != l.dev || st.st_ino != l.ino ||
        st.st_mtim.tv_sec != l.mtime.tv_sec || st.st_mtim.tv_nsec != l.mtime.tv_nsec)
      return true;
  }
  return false;
}

}  // namespace trovik::agent::boundary

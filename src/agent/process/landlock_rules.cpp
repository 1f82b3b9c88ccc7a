#include "agent/process/landlock_rules.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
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

bool at_or_inside(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string joined(const std::string& dir, const char* name) { return dir == "/" ? "/" + std::string(name) : dir + "/" + name; }

std::string errno_text(const char* what, const std::string& path = {}) {
  return std::string(what) + (path.empty() ? "" : " " + path) + ": " + std::strerror(errno);
}

class RuleSet {
 public:
  explicit RuleSet(int abi) : abi_(abi), handled_(handled_rights(abi)) {}
  ~RuleSet() {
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
    std::optional<std::string> failed;
    while (dirent* d = ::readdir(dir)) {
      if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
      std::string entry = joined(path, d->d_name);
      struct stat st {};
      if (d->d_type == DT_LNK || (d->d_type == DT_UNKNOWN && (::lstat(entry.c_str(), &st) != 0 || S_ISLNK(st.st_mode))))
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

  std::optional<std::string> restrict_self() {
    if (::syscall(SYS_landlock_restrict_self, fd_, 0) != 0) return errno_text("landlock_restrict_self");
    return std::nullopt;
  }

 private:
  int abi_;
  std::uint64_t handled_;
  int fd_ = -1;
};

std::optional<std::string> apply_landlock(const Rules& r) {
  RuleSet set(r.abi);
  if (auto e = set.create()) return e;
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
  return set.restrict_self();
}

// Truncation by path (truncate(2), an open that truncates without asking to
// write) and the calls this filter cannot see into (openat2, io_uring).
std::optional<std::string> apply_truncate_filter() {
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
  constexpr std::uint32_t kForeignBit = 0x40000000;  // x32 calls
#elif defined(__aarch64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
  constexpr std::uint32_t kForeignBit = 0x80000000;
#else
  return std::string("no truncate filter for this architecture");
#endif
#if defined(__x86_64__) || defined(__aarch64__)
  constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
  constexpr std::uint32_t kDenied = SECCOMP_RET_ERRNO | EPERM;
  constexpr std::uint32_t kMissing = SECCOMP_RET_ERRNO | ENOSYS;
  auto arg_low = [](int i) { return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * i); };
#if defined(__x86_64__)
  constexpr std::uint32_t kOpen = __NR_open;
#else
  constexpr std::uint32_t kOpen = 0xffffffff;
#endif
  sock_filter prog[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, kMissing),  // 32-bit programs are not run
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kForeignBit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kMissing),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_truncate, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kDenied),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kMissing),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kMissing),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kOpen, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_low(1)),
      BPF_JUMP(BPF_JMP | BPF_JA, 3, 0, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 6),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_low(2)),
      BPF_STMT(BPF_JMP | BPF_JA, 0),
      // The flags: a truncating open that asks only to read.
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TRUNC, 0, 3),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, O_ACCMODE),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, O_RDONLY, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kDenied),
      BPF_STMT(BPF_RET | BPF_K, kAllow),
  };
  sock_fprog fprog{static_cast<unsigned short>(sizeof prog / sizeof prog[0]), prog};
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) != 0) return errno_text("seccomp");
  return std::nullopt;
#endif
}

}  // namespace

int kernel_landlock_abi() {
  long v = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return v > 0 ? static_cast<int>(v) : 0;
}

std::optional<std::string> apply(const Rules& rules) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno_text("no_new_privs");
  if (rules.deny_truncate)
    if (auto e = apply_truncate_filter()) return e;
  if (rules.abi > 0)
    if (auto e = apply_landlock(rules)) return e;
  return std::nullopt;
}

std::vector<std::string> to_arguments(const Rules& r) {
  std::vector<std::string> out = {"--abi", std::to_string(r.abi)};
  auto each = [&](const char* option, const std::vector<std::string>& paths) {
    for (const auto& p : paths) out.insert(out.end(), {option, p});
  };
  each("--write", r.writable);
  each("--hide", r.hidden);
  each("--keep", r.kept);
  each("--device", r.devices);
  each("--unix", r.unix_sockets);
  if (r.deny_truncate) out.push_back("--deny-truncate");
  out.push_back("--");
  return out;
}

std::optional<Rules> from_arguments(const std::vector<std::string>& args, std::size_t& next) {
  Rules r;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      next = i + 1;
      return r;
    }
    if (a == "--deny-truncate") {
      r.deny_truncate = true;
      continue;
    }
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string& v = args[++i];
    if (a == "--abi") {
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (!end || *end || n < 0 || n > 64) return std::nullopt;
      r.abi = static_cast<int>(n);
    } else if (v.empty() || v[0] != '/') {
      return std::nullopt;
    } else if (a == "--write") {
      r.writable.push_back(v);
    } else if (a == "--hide") {
      r.hidden.push_back(v);
    } else if (a == "--keep") {
      r.kept.push_back(v);
    } else if (a == "--device") {
      r.devices.push_back(v);
    } else if (a == "--unix") {
      r.unix_sockets.push_back(v);
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace trovik::agent::boundary

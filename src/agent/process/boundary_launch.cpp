// trovik-launch: puts the command boundary it is handed on itself, then
// runs the command, which inherits it with everything it starts. The app
// builds the Landlock ruleset and passes its descriptor; on kernels whose
// Landlock cannot stop truncation by path, a seccomp filter denies it. It
// knows nothing of the guard's rules, and links the C library alone,
// statically, so that it adds next to nothing to a command's start.
//
//   trovik-launch [--ruleset-fd N] [--deny-truncate] -- PROGRAM ARGS...
//   trovik-launch --refuse REASON     (the app could not build the boundary)
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int refuse(const char* why) {
  fprintf(stderr, "trovik-launch: the command boundary could not be set up (%s)\n", why);
  return 125;
}

// Truncation by path (truncate(2), an open that truncates without asking to
// write) and the calls this filter cannot see into (openat2, io_uring).
bool deny_truncation() {
#if defined(__x86_64__)
  constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
  constexpr uint32_t kForeignBit = 0x40000000;  // x32 calls
  constexpr uint32_t kOpen = __NR_open;
#elif defined(__aarch64__)
  constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
  constexpr uint32_t kForeignBit = 0x80000000;
  constexpr uint32_t kOpen = 0xffffffff;
#else
  return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
  constexpr uint32_t kAllow = SECCOMP_RET_ALLOW;
  constexpr uint32_t kDenied = SECCOMP_RET_ERRNO | EPERM;
  constexpr uint32_t kMissing = SECCOMP_RET_ERRNO | ENOSYS;
  auto arg_low = [](int i) { return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * i); };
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
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  int ruleset = -1;
  bool truncation = false;
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (!strcmp(argv[i], "--deny-truncate")) {
      truncation = true;
    } else if (!strcmp(argv[i], "--ruleset-fd") && i + 1 < argc) {
      char* end = nullptr;
      long fd = strtol(argv[++i], &end, 10);
      if (*end || fd < 3 || fd > 1024) return refuse("a bad ruleset descriptor");
      ruleset = static_cast<int>(fd);
    } else if (!strcmp(argv[i], "--refuse") && i + 1 < argc) {
      return refuse(argv[i + 1]);
    } else {
      return refuse("a bad option");
    }
  }
  // A boundary that cannot be put in place runs nothing.
  if (i + 1 >= argc) return refuse("no command");
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return refuse(strerror(errno));
  if (truncation && !deny_truncation()) return refuse("the truncate filter failed");
  if (ruleset >= 0) {
    if (::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) return refuse(strerror(errno));
    ::close(ruleset);
  }
  ::execv(argv[i + 1], argv + i + 1);
  perror("trovik-launch: exec");
  return 127;
}

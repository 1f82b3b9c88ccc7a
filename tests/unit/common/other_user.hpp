#pragma once
// Another user of this machine, for tests of what that user's programs may
// do to ours. As root a forked child drops to "nobody"; elsewhere no other
// uid can be had, and the test says so in its skip rather than passing.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/loopback.hpp"

namespace trovik::testing {

inline constexpr uid_t kOtherUid = 65534;

// Why no other uid can be had here, or nothing when one can.
inline std::optional<std::string> other_user_unavailable() {
  if (::geteuid() == 0) return std::nullopt;
  return "no other uid: the tests run as uid " + std::to_string(::geteuid()) +
         ", and only root can start a process as another user";
}

// Runs `body` in a forked child as kOtherUid; its answer is the child's exit
// status (2 when the uid could not be taken). The caller waits for the pid.
inline pid_t fork_as_other_user(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUid) != 0 || ::setuid(kOtherUid) != 0) ::_exit(2);
    ::_exit(body());
  }
  return pid;
}

// Runs `body` in a forked child of this user in which file permissions
// hold as they do for a user's program: as root the child gives up the
// capabilities that pass them (reading or writing a file of mode 0, a
// folder without write permission), elsewhere there are none to give up.
// Its answer is the child's exit status (2 when they could not be dropped).
inline pid_t fork_without_file_capabilities(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0) {
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
      if (::syscall(SYS_capget, &header, data) != 0) ::_exit(2);
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
        data[CAP_TO_INDEX(cap)].permitted &= ~CAP_TO_MASK(cap);
        data[CAP_TO_INDEX(cap)].inheritable &= ~CAP_TO_MASK(cap);
      }
      if (::syscall(SYS_capset, &header, data) != 0) ::_exit(2);
    }
    ::_exit(body());
  }
  return pid;
}

inline int wait_exit_status(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A program of the other user listening on 127.0.0.1 (a free port) for as
// long as this lives; port() is 0 when it could not start.
class OtherUsersListener {
 public:
  OtherUsersListener() {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(hold_) != 0) return;
    child_ = fork_as_other_user([&] {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 3;
      std::uint16_t port = ntohs(a.sin_port);
      if (::write(ready[1], &port, sizeof port) != sizeof port) return 4;
      char until_we_go;
      ::close(hold_[1]);
      (void)::read(hold_[0], &until_we_go, 1);
      return 0;
    });
    ::close(ready[1]);
    ::close(hold_[0]);
    if (::read(ready[0], &port_, sizeof port_) != static_cast<ssize_t>(sizeof port_)) port_ = 0;
    ::close(ready[0]);
  }
  ~OtherUsersListener() {
    ::close(hold_[1]);
    if (child_ > 0) wait_exit_status(child_);
  }
  OtherUsersListener(const OtherUsersListener&) = delete;
  OtherUsersListener& operator=(const OtherUsersListener&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int hold_[2] = {-1, -1};
  pid_t child_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace trovik::testing

// The skip names its reason with a tag the test summary collects.
#define TROVIK_SKIP_UNLESS_OTHER_USER()                                                  \
  do {                                                                                 \
    if (auto why = ::trovik::testing::other_user_unavailable())                        \
      GTEST_SKIP() << "[visible-skip] " << *why;                                       \
  } while (0)

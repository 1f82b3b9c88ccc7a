/*
 * Gives a test process its private X server and D-Bus session bus, and helpers to run the GLib
 * main loop while waiting. Both servers are function-local statics: the first call starts the
 * server, reads its one-line answer from a pipe and sets the environment variables that later
 * clients read. A test therefore has to call own_display or own_session_bus before anything
 * connects to a display or bus.
 */
#include "session.hpp"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace trovik::testing {
namespace {

// A server that reports its readiness as one line on a descriptor; ended
// with the test process.
class Server {
 public:
  // `args` holds "{fd}" where the server's descriptor number goes.
  explicit Server(std::vector<std::string> args) {
    int fds[2];
    // Plain pipe() leaves the descriptors open across exec. The server needs that, since it is
    // told the number of fds[1] on its command line and writes its line there.
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::string fd = std::to_string(fds[1]);
    for (auto& a : args)
      if (auto at = a.find("{fd}"); at != std::string::npos) a.replace(at, 4, fd);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      // Their chatter (display numbers tried, fd limits) is no test output.
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      // The pointers lead into the strings of args, which therefore must not change before execvp;
      // the null entry ends the list.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    // Without closing our copy of the write end, a server that dies early would give no end of
    // file, and read_line would sit out its 10 s timeout.
    close(fds[1]);
    line_ = read_line(fds[0]);
    close(fds[0]);
    if (line_.empty()) throw std::runtime_error(args[0] + " did not start");
  }
  // A server still up 2 s after the signal is killed: a test once took ten
  // minutes to end, the length of Xvfb's screen-saver timer.
  ~Server() {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& line() const { return line_; }

 private:
  // Reads one byte at a time up to the newline. The 10 s limit applies to the wait for each byte;
  // a timeout or end of file returns what has come so far, and the constructor takes empty text as
  // a failed start.
  static std::string read_line(int fd) {
    std::string text;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 10000) == 1 && read(fd, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }
  pid_t pid_;
  std::string line_;
};

}  // namespace

std::string temp_dir() {
  std::string pattern = std::string(g_get_tmp_dir()) + "/trovik-test-XXXXXX";
  // g_mkdtemp writes the chosen name over the X's in place, so pattern is the real path
  // afterwards.
  if (!g_mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

const std::string& own_display() {
  static Server xvfb({"Xvfb", "-displayfd", "{fd}", "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24"});
  static const std::string name = [] {
    std::string n = ":" + xvfb.line();
    setenv("DISPLAY", n.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus here
    return n;
  }();
  return name;
}

const std::string& own_session_bus() {
  static const std::string config = [] {
    std::string dir = temp_dir();
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    std::string path = dir + "/bus.conf";
    std::ofstream(path) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << dir
                        << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    return path;
  }();
  static Server bus({"dbus-daemon", "--nofork", "--config-file=" + config, "--print-address={fd}"});
  static const std::string address = [] {
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.line().c_str(), 1);
    return bus.line();
  }();
  return address;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The iteration does not block, so done is asked again at least every millisecond or so when
    // no events arrive, and the sleep keeps the loop from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

void pump_for(std::chrono::milliseconds time) {
  pump_until([] { return false; }, time);
}

}  // namespace trovik::testing

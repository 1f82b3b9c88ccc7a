#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "capture/pointer_window.hpp"
#include "capture/screen_capture.hpp"
#include "util/spawn.hpp"
#include "util/text.hpp"

namespace trovik::capture {
namespace {

// A hung X server must not hold a blocking thread for ever.
constexpr auto kXdotoolTimeout = std::chrono::seconds(3);

// Runs xdotool with fixed arguments (no shell) and gives its first line;
// nothing when it fails or takes longer than the time-out.
std::optional<std::string> xdotool(std::vector<std::string> args) {
  util::SpawnRequest request;
  request.program = "xdotool";
  request.args = std::move(args);
  // Its complaints (no focused window) are not ours to log.
  request.stderr_fd = util::kSpawnNull;
  auto started = util::spawn_process(request);
  if (!started) return std::nullopt;
  const pid_t pid = started->pid;
  const int out = started->stdout_fd;
  std::string text;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + kXdotoolTimeout;
  bool timed_out = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
      timed_out = true;
      break;
    }
    ssize_t n = ::read(out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out);
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return util::lossy_utf8(text);
}

bool all_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The title, pid and process name of the X window `id`, or of the focused
// window without one.
ActiveWindow describe_window(const std::optional<std::string>& id) {
  auto ask = [&](const char* what) { return id ? xdotool({what, *id}) : xdotool({"getactivewindow", what}); };
  ActiveWindow out;
  auto title = ask("getwindowname");
  auto pid = ask("getwindowpid");
  if (title) out.title = *title;
  if (pid && all_digits(*pid)) {
    out.pid = std::strtoll(pid->c_str(), nullptr, 10);
    std::ifstream comm("/proc/" + *pid + "/comm");
    std::stringstream s;
    s << comm.rdbuf();
    out.process = std::string(util::trim_unicode(util::lossy_utf8(s.str())));
  }
  return out;
}

}  // namespace

ActiveWindow active_window_info() { return describe_window(std::nullopt); }

ActiveWindow window_under_pointer() {
  auto id = client_window_under_pointer();
  return id ? describe_window(std::to_string(*id)) : ActiveWindow{};
}

WindowContext window_context_task(std::int64_t window, std::int32_t x, std::int32_t y) {
  ActiveWindow active = active_window_info();
  std::string app = active.process;
  if (auto exe = app.rfind(".exe"); exe != std::string::npos) app.resize(exe);
  std::string label = active.title.empty() ? app : app + " - " + active.title;
  WindowContext out;
  out.label = label;
  out.text = "[WINDOW - " + label + "]\n(no readable accessible content; see the screenshot)\n";
  // Without the picture the label and text still say which window it was.
  if (auto image = capture_window_or_area(window, x, y)) out.image = std::move(*image);
  return out;
}

}  // namespace trovik::capture

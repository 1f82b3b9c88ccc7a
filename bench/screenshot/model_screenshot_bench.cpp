// The model's screenshot of a 1920 x 1080 screen (capture, scale to 1280,
// JPEG at quality 68) beside ImageMagick doing the same work in the same run:
//   import -window root -resize 1280x1280 -quality 68 jpg:FILE
// Starts its own Xvfb with moving blocks on it; prints medians and the ratio.
//   trovik-bench-screenshot [ROUNDS] [PICTURE-PROGRAM]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "agent/screen/model_screenshot.hpp"
#include "capture/facility.hpp"
#include "capture/screen_capture.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Forks and runs a program found through PATH, with stdin and stderr on /dev/null and stdout there
// too unless out_fd is given. The caller gets the pid, or -1 if the fork failed, and has to reap
// the child. A program that cannot be run shows up only as exit status 127. Other open descriptors
// are left as they are, which the Xvfb start relies on.
pid_t start(const std::vector<std::string>& args, int out_fd = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out_fd >= 0 ? out_fd : null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit rather than exit, so the child does not flush stdio buffers or run exit handlers it
    // copied from the parent.
    _exit(127);
  }
  return pid;
}

// Reads byte by byte so nothing after the newline is consumed. It stops at a newline, at end of
// file, on an error or after 10 s without a byte, and returns what it has by then, so an empty
// string means that no text came.
std::string read_line(int fd) {
  std::string line;
  char c;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 10000) == 1 && read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Takes its own copy to sort. The vector must not be empty; 15 samples give index 7, the true
// middle, and an even count gives the upper of the two middle ones.
double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const std::string pattern = argc > 2 ? argv[2] : SCREEN_PATTERN;
  int fds[2];
  if (pipe(fds) != 0) return 1;
  // Xvfb picks a free display itself and writes its number and a newline to the inherited
  // descriptor once it accepts clients, so no fixed display number can clash.
  pid_t xvfb = start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "1920x1080x24"});
  // With the parent's write end closed, an Xvfb that exits early gives end of file at once instead
  // of a 10 s wait.
  close(fds[1]);
  std::string display = read_line(fds[0]);
  if (display.empty()) {
    std::fprintf(stderr, "screenshot bench: Xvfb did not start\n");
    return 1;
  }
  // Set before anything draws or captures: the picture program and import inherit it, and the
  // capture in this process looks it up too.
  setenv("DISPLAY", (":" + display).c_str(), 1);
  pid_t picture = -1;
  if (!pattern.empty()) {
    int ready[2];
    if (pipe(ready) == 0) {
      picture = start({pattern, "forever"}, ready[1]);
      close(ready[1]);
      // Holds the rounds back until the picture program has printed a line, has exited or has been
      // silent for 10 s.
      read_line(ready[0]);
      close(ready[0]);
    }
  }

  std::vector<double> ours, theirs, layout_ms, capture_ms, encode_ms;
  std::size_t our_bytes = 0;
  std::string method;
  const std::string out = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/trovik-bench-shot-" +
                          std::to_string(getpid()) + ".jpg";
  bool have_import = true;
  // With 15 rounds the loop runs 17 times, and i >= 2 keeps exactly 15 samples in each list.
  for (int i = 0; i < rounds + 2; ++i) {  // two warm-up rounds each
    auto t0 = Clock::now();
    auto shot = trovik::agent::model_screenshot_task();
    auto t1 = Clock::now();
    if (auto* error = std::get_if<std::string>(&shot)) {
      std::fprintf(stderr, "screenshot bench: %s\n", error->c_str());
      return 1;
    }
    method = trovik::capture::last_x11_method();
    our_bytes = std::get<trovik::agent::ModelScreenshot>(shot).data_url.size();
    if (i >= 2) ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());

    // The same work in its parts, to show where the time goes.
    auto p0 = Clock::now();
    // These parts come from a second screenshot, not from the one timed above, so their medians
    // need not add up to the figure for ours.
    auto display = trovik::capture::screen_for_point(0, 0);
    auto pd = Clock::now();
    if (!display) {
      std::fprintf(stderr, "screenshot bench: %s\n", display.error().message.c_str());
      return 1;
    }
    // 1280 bounds the longer side: 1920 x 1080 shrinks by two thirds to 1280 x 720, the size
    // import's 1280x1280 box gives as well.
    auto fitted = trovik::capture::capture_display_fitted(*display, 1280);
    auto p1 = Clock::now();
    if (!fitted) {
      std::fprintf(stderr, "screenshot bench: %s\n", fitted.error().message.c_str());
      return 1;
    }
    trovik::capture::encode_jpeg(fitted->image, 68);
    auto p2 = Clock::now();
    if (i >= 2) {
      layout_ms.push_back(std::chrono::duration<double, std::milli>(pd - p0).count());
      capture_ms.push_back(std::chrono::duration<double, std::milli>(p1 - pd).count());
      encode_ms.push_back(std::chrono::duration<double, std::milli>(p2 - p1).count());
    }

    auto t2 = Clock::now();
    // This side's time covers starting the process, connecting to the display and writing the
    // file, as well as the picture work.
    pid_t im = start({"import", "-window", "root", "-resize", "1280x1280", "-quality", "68", "jpg:" + out});
    int status = 0;
    waitpid(im, &status, 0);
    auto t3 = Clock::now();
    // One failed round is enough to drop the comparison, a missing import (status 127) included.
    // The loop still goes on, so our own figures are printed either way.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) have_import = false;
    if (i >= 2) theirs.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
  }
  unlink(out.c_str());
  // The check matters: picture is -1 when none was started, and kill(-1, ...) would signal every
  // process this user may signal.
  if (picture > 0) {
    kill(picture, SIGTERM);
    waitpid(picture, nullptr, 0);
  }
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);

  std::printf("model screenshot, 1920x1080 -> 1280x720 JPEG q68 (capture through %s), median of %d:\n",
              method.c_str(), rounds);
  std::printf("  ours         %8.1f ms  (data URL %zu bytes)\n", median_ms(ours), our_bytes);
  std::printf("    display layout %.1f ms, capture scaled as it is read %.1f ms, encode %.1f ms\n",
              median_ms(layout_ms), median_ms(capture_ms), median_ms(encode_ms));
  if (!have_import) {
    std::printf("  imagemagick  failed (is imagemagick installed?)\n");
    return 1;
  }
  // Theirs over ours, so higher is better: 200 ms against 40 ms gives 5.0x, just at the goal.
  double ratio = median_ms(theirs) / median_ms(ours);
  std::printf("  imagemagick  %8.1f ms\n  model screenshot: ours is %.1fx faster than imagemagick (goal: at least 5x)\n",
              median_ms(theirs), ratio);
  return 0;
}

/*
 * Writes the first of a burst of lines and folds the rest into one summary per window. note()
 * writes when no window is open and then starts the timer; close_window() writes the summary and
 * opens another window or, with nothing counted, ends the cycle.
 */
#include "net/throttled_line.hpp"

#include <cstddef>
#include <mutex>

#include "runtime/runtime.hpp"
#include "util/log.hpp"

namespace trovik::net {

struct ThrottledLine::State : std::enable_shared_from_this<State> {
  std::chrono::milliseconds window;
  Write write;
  std::mutex mutex;
  bool in_window = false;
  std::size_t more = 0;
  std::string last;

  void open_window() {
    runtime::after(window, [self = shared_from_this()] { self->close_window(); });
  }

  // A window with more in it opens the next, so lines stay a window apart.
  void close_window() {
    std::string line;
    {
      std::lock_guard lock(mutex);
      if (more == 0) {
        in_window = false;
        return;
      }
      // With notes at 0, 10 and 20 s of a one-minute window, the first is written at once and this
      // line, at 60 s, has the third's text and a count of 2.
      line = last + " (" + std::to_string(more) + " more in the last minute)";
      more = 0;
    }
    // `in_window` is still true, so notes made during the write count towards the next summary.
    write(line);
    open_window();
  }
};

ThrottledLine::ThrottledLine(std::string tag, std::chrono::milliseconds window, Write write)
    : state_(std::make_shared<State>()) {
  state_->window = window;
  state_->write = write ? std::move(write) : Write([tag = std::move(tag)](const std::string& text) {
    util::log_warn(tag, text);
  });
}

void ThrottledLine::note(std::string text) {
  auto& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.in_window) {
      ++s.more;
      s.last = std::move(text);
      return;
    }
    s.in_window = true;
  }
  s.write(text);
  s.open_window();
}

}  // namespace trovik::net

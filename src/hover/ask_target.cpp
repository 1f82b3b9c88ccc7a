#include "hover/ask_target.hpp"

#include <unistd.h>

#include <mutex>
#include <optional>

#include "capture/screen_capture.hpp"

namespace trovik::hover {
namespace {

std::mutex last_mutex;
std::optional<capture::ActiveWindow> last_target;

bool ours(const capture::ActiveWindow& w) { return w.pid == ::getpid(); }

capture::ActiveWindow pick_target() {
  auto focused = capture::active_window_info();
  std::lock_guard lock(last_mutex);
  if (!ours(focused)) {
    if (focused.pid != 0) last_target = focused;
    return focused;
  }
  if (last_target) return *last_target;
  auto under = capture::window_under_pointer();
  if (under.pid != 0 && !ours(under)) last_target = under;
  return under;
}

}  // namespace

CursorContext read_ask_target(std::int32_t x, std::int32_t y) {
  auto target = pick_target();
  return {target.title, target.process, "", x, y};
}

}  // namespace trovik::hover

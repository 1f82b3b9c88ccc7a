#include "input/input_hold.hpp"

#include <atomic>
#include <mutex>

namespace trovik::input {
namespace {

struct Hold {
  std::optional<std::string> holder;
  std::optional<HoldClock::time_point> last_used;
};
std::mutex hold_mutex;
Hold hold;
std::atomic<unsigned> waiters{0};

bool is_browser(const std::string& s) { return s.rfind("browser:", 0) == 0; }

}  // namespace

bool try_acquire_input(const std::string& source, const RunCheck& is_run_active, HoldClock::time_point now) {
  if (is_browser(source) && waiters.load() != 0) return false;
  std::lock_guard lock(hold_mutex);
  if (hold.holder && *hold.holder != source && hold.last_used && now - *hold.last_used < std::chrono::seconds(4) &&
      is_run_active(*hold.holder))
    return false;
  hold.holder = source;
  hold.last_used = now;
  return true;
}

void touch_input_hold(const std::string& source, HoldClock::time_point now) {
  std::lock_guard lock(hold_mutex);
  if (hold.holder == source) hold.last_used = now;
}

void release_input_hold(const std::string& source) {
  std::lock_guard lock(hold_mutex);
  if (hold.holder == source) hold.holder.reset();
}

std::optional<std::string> input_holder() {
  std::lock_guard lock(hold_mutex);
  return hold.holder;
}

std::optional<std::string> recent_input_holder(HoldClock::time_point now) {
  std::lock_guard lock(hold_mutex);
  if (hold.holder && hold.last_used && now - *hold.last_used < std::chrono::seconds(4)) return hold.holder;
  return std::nullopt;
}

std::string input_holder_label(const std::string& source) {
  if (is_browser(source)) return "a task from the browser agent";
  if (source.rfind("copilot", 0) == 0) return "the Navari";
  return "your other task";
}

void add_hold_waiter() { waiters.fetch_add(1); }
void remove_hold_waiter() { waiters.fetch_sub(1); }

}  // namespace trovik::input

#include "hover/follow.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "dispatch/app_state.hpp"
#include "hover/overlay_state.hpp"
#include "input/pointer.hpp"
#include "platform/window_ops.hpp"

namespace trovik::hover {

using platform::ask_window;
namespace {

using std::chrono::milliseconds;

std::int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return std::int32_t(std::clamp(v, lo, hi));
}

bool contains(const MonitorRect& m, Point c) {
  return c.x >= m.x && c.y >= m.y && std::int64_t(c.x) < std::int64_t(m.x) + m.width &&
         std::int64_t(c.y) < std::int64_t(m.y) + m.height;
}

Point pointer() {
  auto [x, y] = input::get_cursor_position();
  return {x, y};
}

class Follower {
 public:
  explicit Follower(platform::App& app) : app_(app) {}

  void tick() {
    if (!follow_cursor) {
      std::this_thread::sleep_for(milliseconds(100));
      positioned_ = false;
      return;
    }
    std::this_thread::sleep_for(milliseconds(8));
    Point c = pointer();
    // One request to the GUI thread per tick, the move included: each one
    // costs the GUI thread a pass of its main loop.
    ask_window(app_, "overlay", [this, c](platform::Window& w) { on_window(w, c); });
  }

 private:
  void on_window(platform::Window& w, Point c) {
    double scale = w.scale_factor();
    ++tick_;
    auto state = app_.state<AppState>();
    auto expanded = state ? state->overlay_expanded.try_get() : std::optional<bool>();
    if (!expanded || *expanded) return stop();
    if (auto seen = placements.load(); seen != seen_placements_) {
      seen_placements_ = seen;
      positioned_ = false;
    }
    if (tick_ % 16 == 0 || !positioned_) {
      if (!refresh(w, scale, c)) return;
    }
    step(w, scale, c);
  }

  void stop() { follow_cursor = false; }

  // False when this tick ends here.
  bool refresh(platform::Window& w, double scale, Point c) {
    if (!w.is_visible()) {
      stop();
      return false;
    }
    auto size = w.outer_size_physical();
    w_ = size.width;
    h_ = size.height;
    std::int32_t limit = follow_limit(scale);
    if (w_ > limit || h_ > limit) {
      stop();
      return false;
    }
    if (!positioned_) {
      auto [x, y] = w.outer_position();
      pos_ = {double(x), double(y)};
      last_pointer_ = c;
    }
    return true;
  }

  void step(platform::Window& w, double scale, Point c) {
    switch (follow_decision(c, pos_, w_, h_, last_pointer_, follow_gap(scale))) {
      case FollowDecision::Inside:
      case FollowDecision::Approaching:
        last_pointer_ = c;
        positioned_ = true;
        return;
      case FollowDecision::Resting:
        positioned_ = true;
        return;
      case FollowDecision::Move:
        break;
    }
    if (!monitor_ || !contains(*monitor_, c)) monitor_ = monitor_rect_at(app_, c.x, c.y);
    PillPos next = glide(pos_, place_near_cursor(c.x, c.y, w_, h_, monitor_));
    std::int32_t nx = round_px(next.x), ny = round_px(next.y);
    if (nx != round_px(pos_.x) || ny != round_px(pos_.y)) w.set_outer_position(nx, ny);
    last_overlay_x = c.x;
    last_overlay_y = c.y;
    pos_ = next;
    last_pointer_ = c;
    positioned_ = true;
  }

  platform::App& app_;
  std::int32_t w_ = 54;
  std::int32_t h_ = 54;
  std::uint8_t tick_ = 0;
  bool positioned_ = false;
  std::uint32_t seen_placements_ = 0;
  PillPos pos_;
  Point last_pointer_;
  std::optional<MonitorRect> monitor_;
};

}  // namespace

FollowDecision follow_decision(Point c, PillPos pos, std::int32_t w, std::int32_t h, Point last_pointer, double gap) {
  if (pos.x <= c.x && c.x <= pos.x + w && pos.y <= c.y && c.y <= pos.y + h) return FollowDecision::Inside;
  double cx = pos.x + w / 2.0, cy = pos.y + h / 2.0;
  double d = std::hypot(cx - c.x, cy - c.y);
  if (d < gap + std::max(w, h) / 2.0) {
    double dot = (cx - c.x) * double(c.x - last_pointer.x) + (cy - c.y) * double(c.y - last_pointer.y);
    if (dot > 0) return FollowDecision::Approaching;
    if (c == last_pointer) return FollowDecision::Resting;
  }
  return FollowDecision::Move;
}

PillPos glide(PillPos pos, Point target) {
  auto axis = [](double from, double to) {
    double n = from + (to - from) * 0.5;
    return std::abs(to - n) < 1 ? to : n;
  };
  return {axis(pos.x, target.x), axis(pos.y, target.y)};
}

std::int32_t follow_limit(std::optional<double> scale) { return scale ? saturate(std::trunc(*scale * 130)) : 130; }

double follow_gap(std::optional<double> scale) { return scale ? *scale * 34 : 34; }

std::int32_t round_px(double v) { return saturate(std::round(v)); }

void overlay_follow_thread(platform::App& app, const runtime::ThreadGroup& threads) {
  Follower follower(app);
  while (!threads.stopping()) follower.tick();
}

}  // namespace trovik::hover

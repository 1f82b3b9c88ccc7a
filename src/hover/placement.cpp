#include "hover/placement.hpp"

#include <algorithm>
#include <cstdlib>

#include "capture/surface_theme.hpp"
#include "capture/wayland_capture.hpp"
#include "hover/cursor_context.hpp"
#include "hover/overlay_state.hpp"
#include "platform/window_ops.hpp"
#include "dispatch/lifecycle.hpp"
#include "platform/monitors.hpp"

namespace trovik::hover {

using platform::ask_window;

std::int32_t distance(Point a, Point b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); }

Point place_near_cursor(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                        const std::optional<MonitorRect>& monitor) {
  if (!monitor) return {x + 12, y + 16};
  const auto& m = *monitor;
  std::int32_t tx = x + 12 <= m.x + m.width - w - 8 ? x + 12 : x - w - 16;
  std::int32_t ty = y + 16 <= m.y + m.height - h - 8 ? y + 16 : y - h - 22;
  return {std::max(tx, m.x + 8), std::max(ty, m.y + 8)};
}

std::optional<MonitorRect> monitor_rect_at(platform::App&, std::int32_t x, std::int32_t y) {
  std::optional<platform::Monitor> found;
  runtime::on_gui_wait([&] { found = platform::monitor_at_point(x, y); }, "finding the pointer's monitor");
  if (!found) return std::nullopt;
  return MonitorRect{found->x, found->y, found->width, found->height};
}

namespace {

struct Shown {
  platform::Size size;
  bool visible = false;
  Point at;
};

bool overlaps(Point a, Point b, const platform::Size& size) {
  return a.x < b.x + size.width && b.x < a.x + size.width && a.y < b.y + size.height && b.y < a.y + size.height;
}

void emit_theme(platform::App& app, std::optional<bool> light) {
  if (!light) return;
  dispatch::emit_to(app, {platform::EventTarget::Kind::Window, "overlay"}, kSurfaceTheme, *light);
}

void place(platform::App& app, Point spot) {
  ask_window(app, "overlay", [spot](platform::Window& w) {
    w.set_outer_position(spot.x, spot.y);
    ++placements;
    if (!w.is_visible()) {
      w.show();
      lifecycle::apply_window_effects(w);
    }
  });
}

}  // namespace

void show_overlay_near(platform::App& app, std::int32_t x, std::int32_t y) {
  auto shown = ask_window(app, "overlay", [](platform::Window& w) {
    auto [wx, wy] = w.outer_position();
    return Shown{w.outer_size_physical(), w.is_visible(), {wx, wy}};
  });
  if (!shown) return;
  auto size = shown->size;
  auto spot = place_near_cursor(x, y, size.width, size.height, monitor_rect_at(app, x, y));
  auto sample = [spot, size] { return capture::sample_surface_theme(spot.x, spot.y, size.width, size.height); };
  // A pill still covering part of the spot would be sampled itself: the page
  // keeps the theme it has.
  if (shown->visible && overlaps(shown->at, spot, size)) return place(app, spot);
  if (capture::is_wayland_session()) {
    // A portal screenshot can take seconds: place now, theme when it comes.
    place(app, spot);
    runtime::spawn_blocking([&app, sample] { emit_theme(app, sample()); });
    return;
  }
  // X11 cannot leave the overlay out of a capture: sample (a quick read)
  // before it covers the spot.
  std::optional<bool> light = sample();
  place(app, spot);
  emit_theme(app, light);
}

}  // namespace trovik::hover

#include "hover/placement.hpp"

#include <algorithm>
#include <cstdlib>

#include "capture/surface_theme.hpp"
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
  runtime::on_gui_wait([&] { found = platform::monitor_at_point(x, y); });
  if (!found) return std::nullopt;
  return MonitorRect{found->x, found->y, found->width, found->height};
}

void show_overlay_near(platform::App& app, std::int32_t x, std::int32_t y) {
  auto size = ask_window(app, "overlay", [](platform::Window& w) { return w.outer_size_physical(); });
  if (!size) return;
  auto spot = place_near_cursor(x, y, size->width, size->height, monitor_rect_at(app, x, y));
  // X11 cannot leave the overlay out of a capture: sample before it covers the spot.
  std::optional<bool> light;
  try {
    light = capture::sample_surface_theme(spot.x, spot.y, size->width, size->height);
  } catch (const std::exception&) {
  }
  ask_window(app, "overlay", [spot](platform::Window& w) {
    w.set_outer_position(spot.x, spot.y);
    if (!w.is_visible()) {
      w.show();
      lifecycle::apply_window_effects(w);
    }
  });
  if (!light) return;
  try {
    app.emit_to({platform::EventTarget::Kind::Window, "overlay"}, "surface-theme", *light);
  } catch (const std::exception&) {
  }
}

}  // namespace trovik::hover

#include "platform/monitors.hpp"

#include <gtk/gtk.h>

namespace trovik::platform {

Monitor physical_monitor(GdkMonitor* monitor) {
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  int scale = gdk_monitor_get_scale_factor(monitor);
  return {r.x * scale, r.y * scale, r.width * scale, r.height * scale, static_cast<double>(scale)};
}

std::optional<Monitor> monitor_containing(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    Monitor m = physical_monitor(gdk_display_get_monitor(display, i));
    if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) return m;
  }
  return std::nullopt;
}

std::optional<Monitor> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor) return std::nullopt;
  return physical_monitor(monitor);
}

}  // namespace trovik::platform

/*
 * Asks GDK for its monitors afresh on each call and converts them to physical pixels. A missing
 * display, monitor or GDK window gives an empty result rather than an error.
 */
#include "platform/monitors.hpp"

#include <gtk/gtk.h>

#include "platform/window.hpp"

namespace trovik::platform {
namespace {

Monitor physical(GdkMonitor* m) {
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  int scale = gdk_monitor_get_scale_factor(m);
  // The position is scaled like the size: 1920x1080 at x = 1920 with scale 2 becomes 3840x2160 at
  // x = 3840.
  return {r.x * scale, r.y * scale, r.width * scale, r.height * scale, double(scale)};
}

bool contains(const Monitor& m, double x, double y) {
  // The right and bottom edges are outside, so of two 1920-wide monitors side by side x = 1920
  // belongs to the second alone. Summing as double avoids int overflow.
  return x >= m.x && y >= m.y && x < double(m.x) + m.width && y < double(m.y) + m.height;
}

}  // namespace

std::vector<Monitor> available_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(physical(m));
  return out;
}

std::optional<Monitor> monitor_at_point(double x, double y) {
  for (const auto& m : available_monitors())
    if (contains(m, x, y)) return m;
  return std::nullopt;
}

std::optional<Monitor> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (!m) return std::nullopt;
  return physical(m);
}

std::optional<Monitor> current_monitor(const Window& w) {
  // Null until the widget is realized.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
  if (!gdk) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!m) return std::nullopt;
  return physical(m);
}

}  // namespace trovik::platform

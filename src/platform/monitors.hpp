#pragma once
// The desktop's monitors in physical pixels. GUI thread only.
#include <optional>

struct _GdkMonitor;

namespace trovik::platform {

struct Monitor {
  int x = 0, y = 0;
  int width = 0, height = 0;
  double scale = 1.0;
};

// The monitor that contains the point, or nothing.
std::optional<Monitor> monitor_containing(int x, int y);
std::optional<Monitor> primary_monitor();

// Internal to the platform layer.
Monitor physical_monitor(_GdkMonitor* monitor);

}  // namespace trovik::platform

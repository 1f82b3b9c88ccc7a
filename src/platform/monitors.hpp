#pragma once
// The monitors GDK knows, in physical pixels (logical x scale). GUI thread only.
#include <optional>
#include <vector>

namespace trovik::platform {

class Window;

struct Monitor {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 1.0;
};

std::optional<Monitor> monitor_at_point(double x, double y);
std::optional<Monitor> primary_monitor();
std::vector<Monitor> available_monitors();
// The monitor that shows most of the window.
std::optional<Monitor> current_monitor(const Window& w);

}  // namespace trovik::platform

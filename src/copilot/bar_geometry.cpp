#include "copilot/bar_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace trovik::copilot {
namespace {

constexpr double kTopOffset = 12;
constexpr double kStep = 48;
constexpr double kMoveMargin = 60;
constexpr int kEdge = 4;
constexpr double kBottomMargin = 48;
constexpr int kFallbackWidth = 680;

}  // namespace

int saturate_i32(double value) {
  if (std::isnan(value)) return 0;
  double t = std::trunc(value);
  if (t >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (t <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<int>(t);
}

Point bar_placement(const platform::Monitor& m, std::optional<int> width) {
  int w = width.value_or(kFallbackWidth);
  return {m.x + (m.width - w) / 2, m.y + saturate_i32(kTopOffset * m.scale)};
}

Point bar_after_move(Point from, int dx, int dy, double scale, const std::optional<platform::Monitor>& monitor,
                     std::optional<int> width) {
  int step = saturate_i32(std::round(kStep * scale));
  int x = from.first + dx * step;
  int y = from.second + dy * step;
  if (monitor && width) {
    int m = saturate_i32(kMoveMargin * scale);
    x = std::max(monitor->x - *width + 2 * m, std::min(x, monitor->x + monitor->width - 2 * m));
    y = std::max(monitor->y, std::min(y, monitor->y + monitor->height - m));
  }
  return {x, y};
}

LogicalSize clamp_bar_size(double width, double height) {
  return {std::min(std::max(width, 320.0), 960.0), std::min(std::max(height, 48.0), 900.0)};
}

Point bar_inside_monitor(Point at, std::pair<int, int> size, const platform::Monitor& m) {
  int bottom = saturate_i32(kBottomMargin * m.scale);
  int x = std::max(m.x + kEdge, std::min(at.first, m.x + m.width - size.first - kEdge));
  int y = std::max(m.y + kEdge, std::min(at.second, m.y + m.height - size.second - bottom));
  return {x, y};
}

}  // namespace trovik::copilot

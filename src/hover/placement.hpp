#pragma once
// Where the overlay stands beside the pointer, and showing it there.
#include <cstdint>
#include <optional>

#include "platform/app.hpp"

namespace trovik::hover {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// A monitor's full bounds, physical pixels.
struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Chebyshev distance.
std::int32_t distance(Point a, Point b);

// The top-left corner for a w x h window beside the pointer at (x, y).
Point place_near_cursor(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                        const std::optional<MonitorRect>& monitor);

std::optional<MonitorRect> monitor_rect_at(platform::App& app, std::int32_t x, std::int32_t y);

// Places "overlay" beside (x, y), shows it when hidden and samples the
// surface under it. Failures are ignored.
void show_overlay_near(platform::App& app, std::int32_t x, std::int32_t y);

}  // namespace trovik::hover

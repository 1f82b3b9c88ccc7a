#pragma once
// Where the copilot bar goes, in physical pixels: its first place, a move
// step, and a resize kept inside its monitor.
#include <optional>
#include <utility>

#include "platform/monitors.hpp"

namespace trovik::copilot {

using Point = std::pair<int, int>;

// The value truncated toward zero and held in the signed 32-bit range; 0
// for a value that is no number.
int saturate_i32(double value);

// Top centre of the monitor, 12 logical pixels down.
Point bar_placement(const platform::Monitor& monitor, std::optional<int> width);
// One 48-pixel step; with a known monitor and width, at least 120 logical
// pixels of the bar stay on the monitor sideways and its top stays between
// the monitor's top and 60 pixels above its bottom.
Point bar_after_move(Point from, int dx, int dy, double scale, const std::optional<platform::Monitor>& monitor,
                     std::optional<int> width);

struct LogicalSize {
  double width = 0, height = 0;
};
// Width 320 to 960, height 48 to 900 logical pixels.
LogicalSize clamp_bar_size(double width, double height);
// The bar of `size` physical pixels at `at`, moved inside 4-pixel margins
// (48 logical pixels at the bottom); left and top margins win on a monitor
// smaller than the bar.
Point bar_inside_monitor(Point at, std::pair<int, int> size, const platform::Monitor& monitor);

}  // namespace trovik::copilot

#pragma once
// The displays of the desktop, and which one a point or a rectangle is on.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "util/error.hpp"

namespace trovik::capture {

struct DisplayInfo {
  std::int32_t x = 0, y = 0;            // logical desktop coordinates
  std::uint32_t width = 0, height = 0;  // logical size
  float scale = 1.0f;                   // physical pixels per logical unit
  bool primary = false;
};

// A rectangle in physical pixels, as the capture facilities read it.
struct PixelRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

// A failure carries the facility's message.
using DisplayLister = std::function<util::Result<std::vector<DisplayInfo>>()>;
util::Result<std::vector<DisplayInfo>> enumerate_displays();

// Fails with "Failed to enumerate screens: {}" or "No screens found".
util::Result<DisplayInfo> screen_for_point(std::int32_t x, std::int32_t y,
                                           const DisplayLister& list = enumerate_displays);

// The part of the logical rectangle on `display`, in physical pixels;
// nothing when it is empty.
std::optional<PixelRect> clamp_to_display(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                                          const DisplayInfo& display);
// The whole display in physical pixels.
PixelRect physical_rect(const DisplayInfo& display);

// The X server's monitors (RandR), or its whole root as one primary display.
util::Result<std::vector<DisplayInfo>> x11_displays();

}  // namespace trovik::capture

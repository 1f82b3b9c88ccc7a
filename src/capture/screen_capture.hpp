#pragma once
// Pictures of the screen: a rectangle or the display under the pointer, as
// images or data URLs, and the focused window's name. Everything here blocks
// and runs on the blocking pool. An error's text is meant for the user.
#include <cstdint>
#include <optional>
#include <string>

#include "capture/displays.hpp"
#include "capture/encode.hpp"
#include "capture/facility.hpp"
#include "capture/image.hpp"
#include "util/error.hpp"

namespace trovik::capture {

// The logical rectangle, cut to the display under its centre:
// "Failed to capture region: {}" (also "... Area size is invalid").
util::Result<Image> capture_screen_region(std::int32_t x, std::int32_t y, std::uint32_t width,
                                          std::uint32_t height);
util::Result<std::string> capture_rect_png(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height);

// A whole display at physical resolution: "Failed to capture screen: {}".
util::Result<Image> capture_display(const DisplayInfo& display);
// The same scaled to at most `longest` on its longer side as it is read.
util::Result<FittedCapture> capture_display_fitted(const DisplayInfo& display, std::uint32_t longest);
// The display under the pointer as a PNG data URL, not scaled down.
util::Result<std::string> capture_cursor_screen();

// The 560 x 560 area centred on the point; a window handle cannot be
// captured on its own here, so it is ignored.
util::Result<std::string> capture_window_or_area(std::int64_t window, std::int32_t x, std::int32_t y);

// The square of side 2 x radius centred on the point; the corner and side
// are worked out in 64 bits and saturated to capture_rect_png's types.
util::Result<std::string> capture_for_analysis_task(std::int32_t x, std::int32_t y, std::uint32_t radius);

struct ActiveWindow {
  std::string process;
  std::string title;
  std::int64_t pid = 0;  // 0 when unknown
};
// The focused window through xdotool; empty fields when it fails.
ActiveWindow active_window_info();
// The top-level window under the pointer, the same way.
ActiveWindow window_under_pointer();

struct WindowContext {
  std::string text;
  std::optional<std::string> image;
  std::string label;
};
// The focused window's name and the area round the point.
WindowContext window_context_task(std::int64_t window, std::int32_t x, std::int32_t y);

}  // namespace trovik::capture

/*
 * Captures parts of the desktop or whole displays and can hand them on as PNG data URLs. A region
 * request first picks the display under its centre, is then cut to that display, and only after
 * that is read as physical pixels. The captures around a point build such a rectangle and take the
 * same path. Errors travel as util::Result, with a prefix on those from the capture itself.
 */
#include "capture/screen_capture.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "capture/facility.hpp"
#include "input/pointer.hpp"

namespace trovik::capture {
namespace {

constexpr std::int32_t kHalfArea = 280;

// The middle of a span, kept inside the i32 range however far out it lies.
std::int32_t centre(std::int32_t start, std::uint32_t length) {
  // The sum is taken in 64 bits so it cannot overflow: start 2147483647 with length 100 is clamped
  // back to 2147483647.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{start} + length / 2,
                                                             std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

// A capture step's failure, led by the text that says which step it was.
template <class T>
util::Result<T> prefixed(const char* what, util::Result<T> result) {
  if (!result) result.error().message = what + result.error().message;
  return result;
}

// The encoder reports a failure by throwing, as libpng does.
util::Result<std::string> png_data_url(const Image& image) {
  // Turns the exception into a util::Result here, so that callers check encoding and capture
  // failures the same way.
  try {
    return encode_png_data_url(image);
  } catch (const std::runtime_error& e) {
    return util::fail(e.what());
  }
}

template <class T>
T saturate(std::int64_t v) {
  return T(std::clamp<std::int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

}  // namespace

util::Result<Image> capture_screen_region(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  auto display = screen_for_point(centre(x, width), centre(y, height));
  // A failed display lookup keeps its own text; the region prefix is added only to the failures
  // after it.
  if (!display) return std::unexpected(std::move(display.error()));
  auto rect = clamp_to_display(x, y, width, height, *display);
  if (!rect) return util::fail("Failed to capture region: Area size is invalid");
  return prefixed("Failed to capture region: ", capture_physical(*rect));
}

util::Result<std::string> capture_rect_png(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  auto image = capture_screen_region(x, y, width, height);
  if (!image) return std::unexpected(std::move(image.error()));
  return png_data_url(*image);
}

util::Result<Image> capture_display(const DisplayInfo& display) {
  return prefixed("Failed to capture screen: ", capture_physical(physical_rect(display)));
}

util::Result<FittedCapture> capture_display_fitted(const DisplayInfo& display, std::uint32_t longest) {
  return prefixed("Failed to capture screen: ", capture_physical_fitted(physical_rect(display), longest));
}

util::Result<std::string> capture_cursor_screen() {
  auto [x, y] = input::get_cursor_position();
  auto display = screen_for_point(x, y);
  if (!display) return std::unexpected(std::move(display.error()));
  auto image = capture_display(*display);
  if (!image) return std::unexpected(std::move(image.error()));
  return png_data_url(*image);
}

util::Result<std::string> capture_window_or_area(std::int64_t, std::int32_t x, std::int32_t y) {
  // The centre worked out from this rectangle is the point itself, (x - 280) + 560 / 2 = x, so the
  // display chosen is the one under the point.
  return capture_rect_png(x - kHalfArea, y - kHalfArea, 2 * kHalfArea, 2 * kHalfArea);
}

util::Result<std::string> capture_for_analysis_task(std::int32_t x, std::int32_t y, std::uint32_t radius) {
  // Widened first so that neither x - r nor 2 * r overflows: a radius of 3000000000 gives a side
  // of 6000000000, saturated to 4294967295.
  std::int64_t r = radius;
  return capture_rect_png(saturate<std::int32_t>(x - r), saturate<std::int32_t>(y - r),
                          saturate<std::uint32_t>(2 * r), saturate<std::uint32_t>(2 * r));
}

}  // namespace trovik::capture

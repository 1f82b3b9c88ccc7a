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
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{start} + length / 2,
                                                             std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

std::runtime_error wrapped(const char* what, const std::exception& e) {
  return std::runtime_error(std::string(what) + e.what());
}

}  // namespace

Image capture_screen_region(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  DisplayInfo display = screen_for_point(centre(x, width), centre(y, height));
  auto rect = clamp_to_display(x, y, width, height, display);
  if (!rect) throw std::runtime_error("Failed to capture region: Area size is invalid");
  try {
    return capture_physical(*rect);
  } catch (const std::exception& e) {
    throw wrapped("Failed to capture region: ", e);
  }
}

std::string capture_rect_png(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  return encode_png_data_url(capture_screen_region(x, y, width, height));
}

Image capture_display(const DisplayInfo& display) {
  try {
    return capture_physical(physical_rect(display));
  } catch (const std::exception& e) {
    throw wrapped("Failed to capture screen: ", e);
  }
}

FittedCapture capture_display_fitted(const DisplayInfo& display, std::uint32_t longest) {
  try {
    return capture_physical_fitted(physical_rect(display), longest);
  } catch (const std::exception& e) {
    throw wrapped("Failed to capture screen: ", e);
  }
}

std::string capture_cursor_screen() {
  auto [x, y] = input::get_cursor_position();
  return encode_png_data_url(capture_display(screen_for_point(x, y)));
}

std::string capture_window_or_area(std::int64_t, std::int32_t x, std::int32_t y) {
  return capture_rect_png(x - kHalfArea, y - kHalfArea, 2 * kHalfArea, 2 * kHalfArea);
}

namespace {

template <class F>
util::Result<std::string> as_value(F&& capture) {
  try {
    return capture();
  } catch (const std::runtime_error& e) {
    return util::fail(std::string(e.what()));
  }
}

template <class T>
T saturate(std::int64_t v) {
  return T(std::clamp<std::int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

}  // namespace

util::Result<std::string> capture_hover_task(std::int64_t window, std::int32_t x, std::int32_t y) {
  return as_value([&] { return capture_window_or_area(window, x, y); });
}

util::Result<std::string> capture_for_analysis_task(std::int32_t x, std::int32_t y,
                                                                  std::uint32_t radius) {
  std::int64_t r = radius;
  return as_value([&] {
    return capture_rect_png(saturate<std::int32_t>(x - r), saturate<std::int32_t>(y - r),
                            saturate<std::uint32_t>(2 * r), saturate<std::uint32_t>(2 * r));
  });
}

}  // namespace trovik::capture

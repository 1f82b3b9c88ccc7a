/*
 * Tells whether the session is Wayland, runs the capture facilities in turn, and cuts a rectangle
 * out of a larger picture. The first facility to succeed ends the loop; the others' messages are
 * joined into one error that the caller sees only when all have failed. Cropping is separate from
 * that loop and keeps no state.
 */
#include "capture/wayland_capture.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace trovik::capture {

bool is_wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (type && std::strcmp(type, "wayland") == 0) return true;
  // An unset variable becomes an empty string, because building a std::string from a null pointer
  // is undefined.
  std::string display = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
  std::transform(display.begin(), display.end(), display.begin(), [](unsigned char c) { return std::tolower(c); });
  return display.find("wayland") != std::string::npos;
}

util::Result<Image> capture_wayland(const PixelRect& rect) {
  std::string reasons;
  for (auto facility : {capture_gnome_shell, capture_portal, capture_wlr_screencopy}) {
    auto image = facility(rect);
    if (image) return image;
    reasons += (reasons.empty() ? "" : "; ") + image.error().message;
  }
  return util::fail(reasons);
}

util::Result<Image> crop(const Image& image, const PixelRect& rect) {
  // The result may be smaller than asked: x = -10 with width 100 on a 1920-wide image gives left
  // 0, right 90.
  const std::int64_t left = std::max<std::int64_t>(rect.x, 0), top = std::max<std::int64_t>(rect.y, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, image.width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, image.height);
  if (right <= left || bottom <= top) return util::fail("the area lies outside the captured desktop");
  if (left == 0 && top == 0 && right == image.width && bottom == image.height) return image;
  const auto w = static_cast<std::uint32_t>(right - left), h = static_cast<std::uint32_t>(bottom - top);
  Image out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::uint32_t row = 0; row < h; ++row)
    std::memcpy(out.rgba.data() + std::size_t{row} * w * 4,
                image.rgba.data() + ((top + row) * std::size_t{image.width} + left) * 4, std::size_t{w} * 4);
  return out;
}

}  // namespace trovik::capture

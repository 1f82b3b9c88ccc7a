#include "agent/run/initial_capture.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "capture/screen_capture.hpp"

namespace trovik::agent {

namespace {

constexpr std::int32_t kSide = 900;
constexpr int kLongestSide = 1280;

std::optional<std::string> jpeg_data_url(const capture::Image& image) {
  if (image.width == 0 || image.height == 0) return std::nullopt;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8,
                                               static_cast<int>(image.width), static_cast<int>(image.height),
                                               static_cast<int>(image.width) * 3, nullptr, nullptr);
  if (!pixbuf) return std::nullopt;
  int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  if (std::max(w, h) > kLongestSide) {
    double scale = static_cast<double>(kLongestSide) / std::max(w, h);
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, std::max(1, static_cast<int>(w * scale)),
                                                std::max(1, static_cast<int>(h * scale)), GDK_INTERP_BILINEAR);
    g_object_unref(pixbuf);
    pixbuf = scaled;
    if (!pixbuf) return std::nullopt;
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  gboolean ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, "quality", "68", nullptr);
  g_object_unref(pixbuf);
  if (!ok) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  std::string bytes(buffer, size);
  g_free(buffer);
  return "data:image/jpeg;base64," + capture::base64_encode(bytes);
}

}  // namespace

std::optional<InitialCapture> capture_around(std::int32_t x, std::int32_t y) {
  const std::int32_t left = x - kSide / 2, top = y - kSide / 2;
  try {
    auto image = capture::capture_area({left, top, kSide, kSide});
    auto url = jpeg_data_url(image);
    if (!url) return std::nullopt;
    // The picture holds only the part of the square that lies on the screen.
    return InitialCapture{*url, {std::max(left, 0), std::max(top, 0), image.width, image.height}};
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace trovik::agent

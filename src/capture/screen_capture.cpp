#include "capture/screen_capture.hpp"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "input/pointer.hpp"
#include "lib/command.hpp"

namespace trovik::capture {
namespace {

// A connection of its own for each capture: captures run on the blocking
// pool and must not share a connection with the pointer reader.
struct Display {
  xcb_connection_t* conn = nullptr;
  xcb_screen_t* screen = nullptr;
  Display() {
    int screen_no = 0;
    conn = xcb_connect(nullptr, &screen_no);
    if (xcb_connection_has_error(conn)) throw std::runtime_error("cannot open the X display");
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) throw std::runtime_error("the X display has no such screen");
    screen = it.data;
  }
  ~Display() { xcb_disconnect(conn); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
};

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  if (!mask) return 0;
  int shift = __builtin_ctz(mask);
  std::uint32_t max = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / max);
}

xcb_visualtype_t* root_visual(xcb_screen_t* screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen->root_visual) return v.data;
  return nullptr;
}

}  // namespace

Rect monitor_at(std::int32_t x, std::int32_t y) {
  Display display;
  Rect whole{0, 0, display.screen->width_in_pixels, display.screen->height_in_pixels};
  auto cookie = xcb_randr_get_monitors(display.conn, display.screen->root, 1);
  Reply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(display.conn, cookie, nullptr), &std::free);
  if (!reply) return whole;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
    const auto* m = it.data;
    if (x >= m->x && y >= m->y && x < m->x + m->width && y < m->y + m->height) return {m->x, m->y, m->width, m->height};
  }
  return whole;
}

Image capture_area(const Rect& area) {
  Display display;
  std::int32_t left = std::max<std::int32_t>(area.x, 0), top = std::max<std::int32_t>(area.y, 0);
  std::int32_t right = std::min<std::int64_t>(static_cast<std::int64_t>(area.x) + area.width, display.screen->width_in_pixels);
  std::int32_t bottom =
      std::min<std::int64_t>(static_cast<std::int64_t>(area.y) + area.height, display.screen->height_in_pixels);
  if (right <= left || bottom <= top) throw std::runtime_error("the area lies outside the screen");
  auto width = static_cast<std::uint16_t>(right - left), height = static_cast<std::uint16_t>(bottom - top);
  xcb_visualtype_t* visual = root_visual(display.screen);
  if (!visual) throw std::runtime_error("unknown root visual");
  xcb_generic_error_t* error = nullptr;
  auto cookie = xcb_get_image(display.conn, XCB_IMAGE_FORMAT_Z_PIXMAP, display.screen->root,
                              static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), width, height, ~0u);
  Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(display.conn, cookie, &error), &std::free);
  if (!reply) {
    std::string text = error ? "X error " + std::to_string(error->error_code) : "no reply";
    std::free(error);
    throw std::runtime_error(text);
  }
  const std::uint8_t* data = xcb_get_image_data(reply.get());
  std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
  if (reply->depth < 24 || length < static_cast<std::size_t>(width) * height * 4)
    throw std::runtime_error("unsupported pixel format (depth " + std::to_string(reply->depth) + ")");
  std::size_t stride = length / height;
  Image image{width, height, {}};
  image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  std::uint8_t* out = image.rgb.data();
  for (std::uint16_t row = 0; row < height; ++row) {
    const std::uint8_t* src = data + row * stride;
    for (std::uint16_t col = 0; col < width; ++col, src += 4) {
      std::uint32_t pixel = src[0] | (src[1] << 8) | (src[2] << 16) | (static_cast<std::uint32_t>(src[3]) << 24);
      *out++ = channel(pixel, visual->red_mask);
      *out++ = channel(pixel, visual->green_mask);
      *out++ = channel(pixel, visual->blue_mask);
    }
  }
  return image;
}

std::string capture_cursor_screen() {
  auto [x, y] = input::get_cursor_position();
  Image image;
  try {
    image = capture_area(monitor_at(x, y));
  } catch (const std::exception& e) {
    throw CommandError(std::string("Failed to capture screen: ") + e.what());
  }
  try {
    return png_data_url(image);
  } catch (const std::exception& e) {
    throw CommandError(std::string("Failed to encode PNG: ") + e.what());
  }
}

}  // namespace trovik::capture

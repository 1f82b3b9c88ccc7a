#include "capture/displays.hpp"

#include <xcb/randr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "capture/wayland_capture.hpp"
#include "capture/x11_connection.hpp"

namespace trovik::capture {
namespace {

bool contains(const DisplayInfo& d, std::int32_t x, std::int32_t y) {
  std::int64_t px = x, py = y;
  return px >= d.x && px < std::int64_t{d.x} + d.width && py >= d.y && py < std::int64_t{d.y} + d.height;
}

template <class T>
T saturate(double v) {
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

}  // namespace

util::Result<std::vector<DisplayInfo>> x11_displays() {
  auto opened = open_x11();
  if (!opened) return std::unexpected(std::move(opened.error()));
  X11Connection& x = **opened;
  std::vector<DisplayInfo> out;
  // Asking a server without RandR would close the connection.
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(x.conn, &xcb_randr_id);
  std::unique_ptr<xcb_randr_get_monitors_reply_t, decltype(&std::free)> reply(nullptr, &std::free);
  if (randr && randr->present)
    reply.reset(xcb_randr_get_monitors_reply(x.conn, xcb_randr_get_monitors(x.conn, x.screen->root, 1), nullptr));
  if (reply)
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it))
      out.push_back({it.data->x, it.data->y, it.data->width, it.data->height, 1.0f, it.data->primary != 0});
  if (out.empty()) out.push_back({0, 0, x.screen->width_in_pixels, x.screen->height_in_pixels, 1.0f, true});
  return out;
}

util::Result<std::vector<DisplayInfo>> enumerate_displays() {
  if (is_wayland_session())
    if (auto outputs = wayland_displays(); !outputs.empty()) return outputs;
  // X11, or a Wayland session whose compositor lists no outputs to us (XWayland then knows them).
  return x11_displays();
}

util::Result<DisplayInfo> screen_for_point(std::int32_t x, std::int32_t y, const DisplayLister& list) {
  // A failed first listing is asked again below; only the second failure is reported.
  if (auto first = list())
    for (const auto& d : *first)
      if (contains(d, x, y)) return d;
  auto displays = list();
  if (!displays) return util::fail("Failed to enumerate screens: " + displays.error().message);
  auto primary = std::find_if(displays->begin(), displays->end(), [](const DisplayInfo& d) { return d.primary; });
  if (primary != displays->end()) return *primary;
  if (!displays->empty()) return displays->front();
  return util::fail("No screens found");
}

std::optional<PixelRect> clamp_to_display(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                                          const DisplayInfo& d) {
  // 64-bit throughout: a corner near the i32 limits plus a u32 size must not
  // wrap. The far edge comes from the rectangle's own corner, so a rectangle
  // beside the display is cut away rather than moved onto it.
  const std::int64_t left = d.x, top = d.y, right = left + d.width, bottom = top + d.height;
  std::int64_t x1 = std::clamp<std::int64_t>(x, left, right), y1 = std::clamp<std::int64_t>(y, top, bottom);
  std::int64_t x2 = std::min<std::int64_t>(std::int64_t{x} + width, right);
  std::int64_t y2 = std::min<std::int64_t>(std::int64_t{y} + height, bottom);
  if (x2 <= x1 || y2 <= y1) return std::nullopt;
  const double s = d.scale;
  return PixelRect{saturate<std::int32_t>(x1 * s), saturate<std::int32_t>(y1 * s),
                   saturate<std::uint32_t>((x2 - x1) * s), saturate<std::uint32_t>((y2 - y1) * s)};
}

PixelRect physical_rect(const DisplayInfo& d) {
  const double s = d.scale;
  return {saturate<std::int32_t>(d.x * s), saturate<std::int32_t>(d.y * s), saturate<std::uint32_t>(d.width * s),
          saturate<std::uint32_t>(d.height * s)};
}

}  // namespace trovik::capture

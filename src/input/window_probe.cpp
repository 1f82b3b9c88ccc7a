/*
 * Finds the client window under a root point or with the keyboard focus, and reports its id,
 * process name and title. Each lookup opens its own X connection through Display and closes it on
 * return, so no state is kept between calls. Both start from a property the window manager keeps
 * on the root window and then query the window it leads to. A property or reply that is absent
 * gives an empty value, not an exception.
 */
#include "input/window_probe.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

#include "input/detail.hpp"

namespace trovik::input {
namespace {

using detail::owned;

class Display {
 public:
  Display() {
    if (!std::getenv("DISPLAY")) return;
    int screen_no = 0;
    conn_ = xcb_connect(nullptr, &screen_no);
    // The failed connection is kept, so ok() reports false and the destructor still frees it.
    if (xcb_connection_has_error(conn_)) return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
    if (it.rem) root_ = it.data->root;
  }
  ~Display() {
    if (conn_) xcb_disconnect(conn_);
  }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  bool ok() const { return conn_ && root_ && !xcb_connection_has_error(conn_); }
  xcb_connection_t* conn() const { return conn_; }
  xcb_window_t root() const { return root_; }

  xcb_atom_t atom(std::string_view name) {
    // The 1 asks for an existing atom only: an unknown name gives XCB_ATOM_NONE instead of a new
    // atom on the server.
    auto reply = owned(xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  // The property's items of 32 bits (windows, cardinals).
  std::vector<std::uint32_t> cardinals(xcb_window_t w, std::string_view name) {
    xcb_atom_t a = atom(name);
    if (a == XCB_ATOM_NONE) return {};
    // The limit counts 4-byte units, so 1 << 16 reads up to 65536 items. The returned length is in
    // bytes, hence the division by 4.
    auto reply =
        owned(xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, a, XCB_ATOM_ANY, 0, 1 << 16), nullptr));
    if (!reply || reply->format != 32) return {};
    auto* data = static_cast<std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {data, data + xcb_get_property_value_length(reply.get()) / 4};
  }

  std::optional<std::string> text(xcb_window_t w, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    auto reply = owned(
        xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, property, XCB_ATOM_ANY, 0, 1 << 14), nullptr));
    if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  }

  ClientWindow describe(xcb_window_t w) {
    ClientWindow out;
    out.id = w;
    if (auto pid = cardinals(w, "_NET_WM_PID"); !pid.empty()) out.process = process_name_of(pid[0]);
    // WM_NAME is tried only when _NET_WM_NAME cannot be read as text; an empty _NET_WM_NAME is
    // kept as the title.
    if (auto title = text(w, atom("_NET_WM_NAME")))
      out.title = *title;
    else if (auto name = text(w, XCB_ATOM_WM_NAME))
      out.title = *name;
    return out;
  }

  // Whether the viewable window, widened by its frame, holds the root point.
  bool holds(xcb_window_t w, std::int32_t x, std::int32_t y) {
    auto attrs = owned(xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr));
    if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    auto geo = owned(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr));
    // A window's geometry is relative to its parent, which may be a frame the window manager
    // added, so its own origin is translated to root coordinates.
    auto at = owned(xcb_translate_coordinates_reply(conn_, xcb_translate_coordinates(conn_, w, root_, 0, 0), nullptr));
    if (!geo || !at) return false;
    std::int64_t left = at->dst_x, top = at->dst_y;
    std::int64_t right = left + geo->width, bottom = top + geo->height;
    // The extents come as left, right, top, bottom. An 800x600 window at (100, 80) with extents 2,
    // 2, 30, 2 covers x 98 to 901 and y 50 to 681, as the right and bottom edges are exclusive.
    if (auto frame = cardinals(w, "_NET_FRAME_EXTENTS"); frame.size() == 4) {
      left -= frame[0];
      right += frame[1];
      top -= frame[2];
      bottom += frame[3];
    }
    return x >= left && x < right && y >= top && y < bottom;
  }

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
};

}  // namespace

std::string process_name_of(std::uint32_t pid) {
  if (pid == 0) return "";
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!std::getline(in, name)) return "";
  return name;
}

std::optional<ClientWindow> client_window_at(std::int32_t x, std::int32_t y) {
  Display d;
  if (!d.ok()) return std::nullopt;
  auto stacking = d.cardinals(d.root(), "_NET_CLIENT_LIST_STACKING");
  // The list runs from bottom to top, so the walk starts at its end and the first hit is the
  // topmost window.
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it)
    if (d.holds(*it, x, y)) return d.describe(*it);
  return std::nullopt;
}

std::optional<ClientWindow> focused_client_window() {
  Display d;
  if (!d.ok()) return std::nullopt;
  if (auto active = d.cardinals(d.root(), "_NET_ACTIVE_WINDOW"); !active.empty() && active[0] != XCB_NONE)
    return d.describe(active[0]);
  auto focus = owned(xcb_get_input_focus_reply(d.conn(), xcb_get_input_focus(d.conn()), nullptr));
  // No focus, pointer-root focus and focus on the root window itself name no application window.
  if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == d.root())
    return std::nullopt;
  return d.describe(focus->focus);
}

}  // namespace trovik::input

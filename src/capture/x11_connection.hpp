#pragma once
// A connection of its own for each capture: captures run on the blocking
// pool and must not share a connection with the pointer reader.
#include <xcb/xcb.h>

#include <memory>

#include "util/error.hpp"

namespace trovik::capture {

struct X11Connection {
  xcb_connection_t* conn = nullptr;
  xcb_screen_t* screen = nullptr;
  X11Connection(xcb_connection_t* conn, xcb_screen_t* screen) : conn(conn), screen(screen) {}
  ~X11Connection() { xcb_disconnect(conn); }
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;
};

// The default display and its screen; the error names which is missing.
inline util::Result<std::unique_ptr<X11Connection>> open_x11() {
  int screen_no = 0;
  xcb_connection_t* conn = xcb_connect(nullptr, &screen_no);
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return util::fail("cannot open the X display");
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(conn);
    return util::fail("the X display has no such screen");
  }
  return std::make_unique<X11Connection>(conn, it.data);
}

}  // namespace trovik::capture

/*
 * Asks the X server where the pointer is, over a single connection that stays open between calls
 * and is replaced once it reports an error.
 */
#include "input/pointer.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>

namespace trovik::input {
namespace {

// One connection for the process, opened on first use and again after an error.
struct Connection {
  std::mutex lock;
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = 0;

  bool ensure() {
    if (conn && !xcb_connection_has_error(conn)) return true;
    // xcb_connect returns an object even when it fails, so a failed attempt is also freed here
    // before the next one.
    if (conn) xcb_disconnect(conn);
    int screen_no = 0;
    conn = xcb_connect(nullptr, &screen_no);
    if (xcb_connection_has_error(conn)) return false;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return false;
    root = it.data->root;
    return true;
  }
};

}  // namespace

std::pair<int, int> get_cursor_position() {
  static Connection c;
  // Held through the query too, so no other thread can replace the connection while this one waits
  // for its reply.
  std::lock_guard lock(c.lock);
  if (!std::getenv("DISPLAY") || !c.ensure()) return {0, 0};
  xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c.conn, xcb_query_pointer(c.conn, c.root), nullptr);
  if (!reply) return {0, 0};
  std::pair<int, int> at{reply->root_x, reply->root_y};
  std::free(reply);
  return at;
}

}  // namespace trovik::input

// A test window that covers the whole X screen with a known picture:
//   screen-pattern            four coloured quadrants
//   screen-pattern MOVE_MS    large blocks moving for MOVE_MS, then the quadrants
//   screen-pattern forever    large blocks moving until killed
// Prints "ready" once the first picture is on the screen, and "still" once
// the quadrants are.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Colour {
  std::uint8_t r, g, b;
};
constexpr Colour kQuadrants[4] = {{220, 30, 30}, {30, 200, 60}, {40, 60, 220}, {250, 250, 250}};
constexpr Colour kBackdrop{20, 20, 20}, kBlock{240, 200, 0};

std::uint32_t pixel(Colour c) { return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; }

struct Painter {
  xcb_connection_t* conn;
  xcb_window_t window;
  xcb_gcontext_t gc;
  std::uint16_t width, height;

  void fill(Colour c, std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h) {
    std::uint32_t value = pixel(c);
    xcb_change_gc(conn, gc, XCB_GC_FOREGROUND, &value);
    xcb_rectangle_t r{x, y, w, h};
    xcb_poly_fill_rectangle(conn, window, gc, 1, &r);
  }
  void quadrants() {
    std::uint16_t hw = width / 2, hh = height / 2;
    fill(kQuadrants[0], 0, 0, hw, hh);
    fill(kQuadrants[1], static_cast<std::int16_t>(hw), 0, width - hw, hh);
    fill(kQuadrants[2], 0, static_cast<std::int16_t>(hh), hw, height - hh);
    fill(kQuadrants[3], static_cast<std::int16_t>(hw), static_cast<std::int16_t>(hh), width - hw, height - hh);
  }
  // Two blocks, each a quarter of the screen wide, at positions that change every frame.
  void blocks(int frame) {
    fill(kBackdrop, 0, 0, width, height);
    std::uint16_t bw = width / 4, bh = height / 2;
    int span = width - bw;
    auto at = static_cast<std::int16_t>((frame * 97) % span);
    fill(kBlock, at, 0, bw, bh);
    fill(kBlock, static_cast<std::int16_t>(span - at), static_cast<std::int16_t>(bh), bw, bh);
  }
  // Waits until the server has drawn everything sent so far.
  void sync() { std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)); }
};

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  bool forever = mode == "forever";
  long move_ms = forever ? 0 : (mode.empty() ? 0 : std::atol(mode.c_str()));
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) return 2;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  xcb_window_t window = xcb_generate_id(conn);
  // Override-redirect: no frame, no placement by the window manager.
  std::uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels,
                    screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(conn, window);
  xcb_gcontext_t gc = xcb_generate_id(conn);
  xcb_create_gc(conn, gc, window, 0, nullptr);
  Painter p{conn, window, gc, screen->width_in_pixels, screen->height_in_pixels};
  xcb_flush(conn);
  // The first expose says the window is on the screen.
  while (xcb_generic_event_t* e = xcb_wait_for_event(conn)) {
    bool exposed = (e->response_type & 0x7f) == XCB_EXPOSE;
    std::free(e);
    if (exposed) break;
  }
  auto start = std::chrono::steady_clock::now();
  int frame = 0;
  bool moving = forever || move_ms > 0;
  if (moving) p.blocks(frame++); else p.quadrants();
  p.sync();
  std::puts("ready");
  std::fflush(stdout);
  while (moving) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (!forever && elapsed.count() >= move_ms) break;
    p.blocks(frame++);
    p.sync();
  }
  if (moving) {
    p.quadrants();
    p.sync();
  }
  std::puts("still");
  std::fflush(stdout);
  // Redraw on exposure until killed.
  while (xcb_generic_event_t* e = xcb_wait_for_event(conn)) {
    if ((e->response_type & 0x7f) == XCB_EXPOSE) {
      p.quadrants();
      xcb_flush(conn);
    }
    std::free(e);
  }
  return 0;
}

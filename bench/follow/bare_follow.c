/* The floor of following the pointer: a 54 x 54 window moved beside the
 * pointer on an 8 ms tick, with nothing else around it.
 *
 *   bare-follow   (runs until killed)
 */
#include <stdlib.h>
#include <time.h>
#include <xcb/xcb.h>

int main(void) {
  xcb_connection_t *c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t w = xcb_generate_id(c);
  uint32_t values[] = {screen->white_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 54, 54, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, w);
  xcb_flush(c);
  int16_t last_x = -1, last_y = -1;
  const struct timespec tick = {0, 8 * 1000 * 1000};
  for (;;) {
    nanosleep(&tick, NULL);
    xcb_query_pointer_reply_t *p = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), NULL);
    if (!p) return 1;
    if (p->root_x != last_x || p->root_y != last_y) {
      last_x = p->root_x;
      last_y = p->root_y;
      uint32_t at[] = {(uint32_t)(last_x + 12), (uint32_t)(last_y + 16)};
      xcb_configure_window(c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
      xcb_flush(c);
    }
    free(p);
  }
}

/* A test window that reports, one JSON line each, the pointer buttons and
 * keys it receives (keys by the keysym of their keycode's first column).
 * Every button press also reports how many keys are down on the server and
 * whether any keycode is mapped to the watched keysym, so a test can see that
 * nothing was left held or mapped. With "nopid" the window does not say which
 * process it belongs to.
 *
 *   input-log TITLE WIDTHxHEIGHT [watch=KEYSYM] [nopid]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xcb/xcb.h>

static xcb_connection_t *conn;
static xcb_keysym_t *syms;
static int per_code, min_code, max_code;

static void load_mapping(void) {
  const xcb_setup_t *setup = xcb_get_setup(conn);
  min_code = setup->min_keycode;
  max_code = setup->max_keycode;
  xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
      conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, (uint8_t)(max_code - min_code + 1)), NULL);
  free(syms);
  per_code = map->keysyms_per_keycode;
  int n = xcb_get_keyboard_mapping_keysyms_length(map);
  syms = malloc(sizeof *syms * (size_t)n);
  memcpy(syms, xcb_get_keyboard_mapping_keysyms(map), sizeof *syms * (size_t)n);
  free(map);
}

static xcb_keysym_t keysym_of(int code) { return syms[(code - min_code) * per_code]; }

static int keys_down(void) {
  xcb_query_keymap_reply_t *r = xcb_query_keymap_reply(conn, xcb_query_keymap(conn), NULL);
  int n = 0;
  for (int i = 0; i < 32; ++i)
    for (int b = 0; b < 8; ++b) n += (r->keys[i] >> b) & 1;
  free(r);
  return n;
}

static int mapped(xcb_keysym_t wanted) {
  load_mapping();
  for (int code = min_code; code <= max_code; ++code)
    for (int col = 0; col < per_code; ++col)
      if (syms[(code - min_code) * per_code + col] == wanted) return 1;
  return 0;
}

static xcb_atom_t atom(const char *name) {
  xcb_intern_atom_reply_t *r =
      xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t a = r->atom;
  free(r);
  return a;
}

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  unsigned width = 0, height = 0;
  if (sscanf(argv[2], "%ux%u", &width, &height) != 2) return 2;
  xcb_keysym_t watched = 0;
  int with_pid = 1;
  for (int i = 3; i < argc; ++i) {
    if (strncmp(argv[i], "watch=", 6) == 0) watched = (xcb_keysym_t)strtoul(argv[i] + 6, NULL, 0);
    if (strcmp(argv[i], "nopid") == 0) with_pid = 0;
  }
  int screen_no = 0;
  conn = xcb_connect(NULL, &screen_no);
  if (xcb_connection_has_error(conn)) return 1;
  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  load_mapping();

  xcb_window_t win = xcb_generate_id(conn);
  uint32_t events = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                    XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  uint32_t values[] = {screen->white_pixel, events};
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, (uint16_t)width, (uint16_t)height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const char *title = argv[1];
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, (uint32_t)strlen(title),
                      title);
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                      (uint32_t)strlen(title), title);
  uint32_t pid = (uint32_t)getpid();
  if (with_pid)
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_map_window(conn, win);
  xcb_flush(conn);

  xcb_generic_event_t *e;
  while ((e = xcb_wait_for_event(conn))) {
    switch (e->response_type & 0x7f) {
      case XCB_MAP_NOTIFY:
        xcb_set_input_focus(conn, XCB_INPUT_FOCUS_POINTER_ROOT, win, XCB_CURRENT_TIME);
        xcb_flush(conn);
        break;
      case XCB_FOCUS_IN:
        printf("{\"type\":\"focus\"}\n");
        break;
      case XCB_MAPPING_NOTIFY:
        load_mapping();
        break;
      case XCB_BUTTON_PRESS: {
        xcb_button_press_event_t *b = (xcb_button_press_event_t *)e;
        printf(
            "{\"type\":\"button\",\"button\":%d,\"x\":%d,\"y\":%d,\"state\":%d,\"keys_down\":%d,\"watched_mapped\":%s}"
            "\n",
            b->detail, b->root_x, b->root_y, b->state & 0xff, keys_down(),
            watched && mapped(watched) ? "true" : "false");
        break;
      }
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        xcb_key_press_event_t *k = (xcb_key_press_event_t *)e;
        printf("{\"type\":\"%s\",\"keysym\":%u}\n", (e->response_type & 0x7f) == XCB_KEY_PRESS ? "press" : "release",
               (unsigned)keysym_of(k->detail));
        break;
      }
    }
    fflush(stdout);
    free(e);
  }
  return 0;
}

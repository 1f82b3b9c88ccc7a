// test-window TITLE: maps one 240x120 top-level window named TITLE that
// carries this process's pid, as ordinary applications do, and stays until
// it is closed or killed.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The 0 asks the server to create a name it does not know yet; XCB_ATOM_NONE comes back only when
// the request fails.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t a = XCB_ATOM_NONE;
  if (reply) a = reply->atom;
  std::free(reply);
  return a;
}

// Format 8 means the length counts bytes, so text may contain null characters.
void set_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, static_cast<uint32_t>(text.size()), text.data());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: test-window TITLE\n");
    return 2;
  }
  std::string title = argv[1];
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "test-window: cannot open the display\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t w = xcb_generate_id(c);
  // The values must stand in the order of their mask bits, background before event mask.
  uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 240, 120, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  // All properties are set before the window is mapped, so a window manager finds them when it
  // first handles the window.
  set_text(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
  set_text(c, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), title);
  // Instance and class, each ended by a null: 12 + 11 = 23 bytes. Without the explicit length the
  // string would stop at the first null.
  set_text(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, std::string("test-window\0TestWindow\0", 23));
  uint32_t pid = static_cast<uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  // Announcing WM_DELETE_WINDOW makes a window manager ask by message instead of cutting the
  // connection.
  xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), del = atom(c, "WM_DELETE_WINDOW");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, protocols, XCB_ATOM_ATOM, 32, 1, &del);
  xcb_map_window(c, w);
  xcb_flush(c);
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
    // The mask clears the bit that marks events sent by another client, which a close request
    // carries.
    bool closed = (e->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                  reinterpret_cast<xcb_client_message_event_t*>(e)->data.data32[0] == del;
    std::free(e);
    if (closed) break;
  }
  xcb_disconnect(c);
  return 0;
}

// silent-clipboard: takes the CLIPBOARD selection and never answers a
// request for its content, as a hung application does. Prints "owner" once
// it holds the selection and "lost" when another client takes it.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "silent-clipboard: cannot open the display\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    screen->root_visual, 0, nullptr);
  const char* name = "CLIPBOARD";
  auto reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  if (!reply) return 1;
  xcb_atom_t clipboard = reply->atom;
  std::free(reply);
  xcb_set_selection_owner(c, w, clipboard, XCB_CURRENT_TIME);
  auto owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
  bool held = owner && owner->owner == w;
  std::free(owner);
  if (!held) return 1;
  std::printf("owner\n");
  std::fflush(stdout);
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
    bool lost = (e->response_type & 0x7f) == XCB_SELECTION_CLEAR;
    std::free(e);
    if (lost) {
      std::printf("lost\n");
      std::fflush(stdout);
    }
  }
  return 0;
}

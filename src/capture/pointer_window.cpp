/*
 * Finds the application window under the X11 pointer: it asks the server for the root's child
 * there and searches down from it for a window marked WM_STATE. The steps wait for the server's
 * replies one at a time, and a failed reply counts as nothing found rather than as an error.
 * Replies are allocated by xcb and freed by their Reply holder.
 */
#include "capture/pointer_window.hpp"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "capture/x11_connection.hpp"

namespace trovik::capture {
namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

constexpr int kFrameDepth = 4;  // window-manager frames nest a few levels

// Asks only for an existing atom: if nobody has interned WM_STATE, no window can carry it and the
// search is skipped.
xcb_atom_t wm_state_atom(xcb_connection_t* c) {
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::strlen("WM_STATE"), "WM_STATE"), nullptr), &std::free);
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Requests zero bytes of the value, as the reply's type alone tells whether the property exists.
bool has_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom) {
  Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr), &std::free);
  return r && r->type != XCB_ATOM_NONE;
}

std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t w) {
  Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr), &std::free);
  if (!r) return {};
  auto* kids = xcb_query_tree_children(r.get());
  return {kids, kids + xcb_query_tree_children_length(r.get())};
}

// The client inside a frame: the first window down the tree that the window
// manager marked with WM_STATE.
std::optional<std::uint32_t> client_of(xcb_connection_t* c, xcb_window_t w, xcb_atom_t wm_state, int depth) {
  // The window itself is tested before the depth limit, so a depth of 4 covers the starting window
  // and four levels below it.
  if (has_property(c, w, wm_state)) return w;
  if (depth == 0) return std::nullopt;
  for (auto child : children(c, w))
    if (auto found = client_of(c, child, wm_state, depth - 1)) return found;
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> client_window_under_pointer() {
  auto opened = open_x11();
  if (!opened) return std::nullopt;  // no X display: no window under the pointer
  X11Connection& x = **opened;
  Reply<xcb_query_pointer_reply_t> p(
      xcb_query_pointer_reply(x.conn, xcb_query_pointer(x.conn, x.screen->root), nullptr), &std::free);
  if (!p || p->child == XCB_WINDOW_NONE) return std::nullopt;
  xcb_atom_t wm_state = wm_state_atom(x.conn);
  if (wm_state == XCB_ATOM_NONE) return std::nullopt;
  return client_of(x.conn, p->child, wm_state, kFrameDepth);
}

}  // namespace trovik::capture

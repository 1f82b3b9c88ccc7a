/*
 * Sends keyboard and pointer events through XTEST over a connection that lives as long as the
 * session object. The constructor reads the keyboard mapping once; presses and releases look
 * keysyms up in that copy, and a keysym found on no key is put on a spare keycode. Events sent
 * during the session are checked by a round trip, and a failure becomes an InputFailed exception.
 * Held keys, held buttons and borrowed keycodes are recorded, so the destructor can undo what is
 * left.
 */
#include "input/xtest_session.hpp"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "input/detail.hpp"

namespace trovik::input {
namespace {

constexpr std::uint32_t kNoSymbol = 0;

using detail::owned;

// Waits for the server's answer to this one request, so an error is reported at the call that
// caused it. The second test is needed because a broken connection may give no X error.
void check(xcb_connection_t* conn, xcb_void_cookie_t cookie, const char* what) {
  if (auto error = owned(xcb_request_check(conn, cookie)))
    throw InputFailed("input failed: " + std::string(what) + " (X error " + std::to_string(error->error_code) + ")");
  if (xcb_connection_has_error(conn))
    throw InputFailed(std::string("input failed: the X connection broke during ") + what);
}

}  // namespace

std::string input_unavailable_text(const std::string& reason) {
  return "input unavailable: " + reason +
         " (on macOS allow Nolari Zuvavez under System Settings > Privacy & Security > Accessibility; on Linux an "
         "X11 session is required)";
}

XTestSession::XTestSession() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) throw InputUnavailable(input_unavailable_text("no X display (DISPLAY is not set)"));
  int screen_no = 0;
  conn_ = xcb_connect(nullptr, &screen_no);
  if (xcb_connection_has_error(conn_)) {
    // A constructor that throws gets no destructor call, so the connection must be closed here;
    // fail does the same for the later checks.
    xcb_disconnect(conn_);
    conn_ = nullptr;
    throw InputUnavailable(input_unavailable_text(std::string("cannot open the X display ") + display));
  }
  auto fail = [this](const std::string& reason) {
    xcb_disconnect(conn_);
    conn_ = nullptr;
    throw InputUnavailable(input_unavailable_text(reason));
  };
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  auto it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) fail("the X display has no screen");
  root_ = it.data->root;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_test_id);
  if (!ext || !ext->present) fail("the X server has no XTEST extension");

  min_keycode_ = setup->min_keycode;
  max_keycode_ = setup->max_keycode;
  auto count = static_cast<std::uint8_t>(max_keycode_ - min_keycode_ + 1);
  auto map =
      owned(xcb_get_keyboard_mapping_reply(conn_, xcb_get_keyboard_mapping(conn_, min_keycode_, count), nullptr));
  if (!map) fail("cannot read the keyboard mapping");
  per_keycode_ = map->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
  keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map.get()));
  for (int code = min_keycode_; code <= max_keycode_; ++code) {
    auto row = keysyms_.begin() + (code - min_keycode_) * per_keycode_;
    // Without the per_keycode_ test an empty row would count as unused, as all_of is true for an
    // empty range.
    if (per_keycode_ && std::all_of(row, row + per_keycode_, [](std::uint32_t s) { return s == kNoSymbol; }))
      spare_.push_back(static_cast<std::uint8_t>(code));
  }
}

// Uses unchecked requests, so an X error raises no exception here. Keys go up before the borrowed
// keycodes are cleared, so each release is sent while its keycode still has its keysym.
XTestSession::~XTestSession() {
  if (!conn_) return;
  for (auto it = held_keys_.rbegin(); it != held_keys_.rend(); ++it)
    xcb_test_fake_input(conn_, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  for (auto it = held_buttons_.rbegin(); it != held_buttons_.rend(); ++it)
    xcb_test_fake_input(conn_, XCB_BUTTON_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  restore_mappings();
  xcb_flush(conn_);
  xcb_disconnect(conn_);
}

void XTestSession::restore_mappings() noexcept {
  if (mapped_.empty()) return;
  // Clients read the new mapping when they handle its notice, which can be
  // after our key events were sent; give them that moment before undoing it.
  xcb_flush(conn_);
  detail::pause_ms(80);
  std::vector<xcb_keysym_t> empty(per_keycode_, kNoSymbol);
  for (std::uint8_t code : mapped_) xcb_change_keyboard_mapping(conn_, 1, code, per_keycode_, empty.data());
  mapped_.clear();
  // The reply shows that the server has handled the mapping changes before the connection is
  // closed.
  if (auto reply = owned(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr))) (void)reply;
}

// Column 0 is the plain keysym and column 1 the one with Shift. Column 0 is searched over all
// keycodes first, so a key that needs no Shift wins. On a US layout "a" gives its key unshifted
// and "A" the same key with shifted set.
XTestSession::Code XTestSession::code_for(std::uint32_t keysym) {
  for (int col = 0; col < std::min<int>(per_keycode_, 2); ++col)
    for (int code = min_keycode_; code <= max_keycode_; ++code)
      if (keysyms_[(code - min_keycode_) * per_keycode_ + col] == keysym)
        return {static_cast<std::uint8_t>(code), col == 1};
  return {map_spare(keysym), false};
}

// Takes a spare keycode not yet borrowed, or else the oldest borrowed one unless it is still held
// down. With two spares, clicking three characters missing from the layout reuses the first one's
// keycode for the third.
std::uint8_t XTestSession::map_spare(std::uint32_t keysym) {
  std::uint8_t code = 0;
  auto unused = std::find_if(spare_.begin(), spare_.end(), [this](std::uint8_t c) {
    return std::find(mapped_.begin(), mapped_.end(), c) == mapped_.end();
  });
  if (unused != spare_.end()) {
    code = *unused;
  } else if (!mapped_.empty() && std::find(held_keys_.begin(), held_keys_.end(), mapped_.front()) == held_keys_.end()) {
    // Every spare keycode is in use: take the oldest back, once clients
    // have had time to read the key it typed.
    code = mapped_.front();
    mapped_.erase(mapped_.begin());
    xcb_flush(conn_);
    detail::pause_ms(80);
  } else {
    throw InputFailed("input failed: no spare keycode to type U+" + std::to_string(keysym & 0xffffff));
  }
  std::vector<xcb_keysym_t> row(per_keycode_, kNoSymbol);
  row[0] = keysym;
  // The same keysym in the Shift column keeps the character unchanged while Shift is held.
  if (per_keycode_ > 1) row[1] = keysym;
  check(conn_, xcb_change_keyboard_mapping_checked(conn_, 1, code, per_keycode_, row.data()), "keyboard mapping");
  mapped_.push_back(code);
  // Keeps the local copy in step, so the matching release finds this keycode again instead of
  // mapping another one.
  std::copy(row.begin(), row.end(), keysyms_.begin() + (code - min_keycode_) * per_keycode_);
  return code;
}

void XTestSession::send(std::uint8_t type, std::uint8_t detail, std::int32_t x, std::int32_t y) {
  // Coordinates are 16-bit in the request, so x = 40000 is clamped to 32767 instead of wrapping to
  // a negative value.
  auto cookie =
      xcb_test_fake_input_checked(conn_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                                  static_cast<std::int16_t>(std::clamp(x, -32768, 32767)),
                                  static_cast<std::int16_t>(std::clamp(y, -32768, 32767)), 0);
  check(conn_, cookie, type == XCB_MOTION_NOTIFY ? "pointer motion" : "fake input");
}

void XTestSession::key_down(std::uint8_t keycode) {
  // Held before it is sent: a press that reached the server must be undone
  // even when its reply reports a failure.
  held_keys_.push_back(keycode);
  send(XCB_KEY_PRESS, keycode);
}

void XTestSession::key_up(std::uint8_t keycode) {
  // Still held when the release fails, so the end of the session retries it.
  send(XCB_KEY_RELEASE, keycode);
  auto it = std::find(held_keys_.rbegin(), held_keys_.rend(), keycode);
  // A reverse iterator's base() is one element further on, hence the next(). This erases the
  // latest press of the keycode: 50, 28, 50 becomes 50, 28.
  if (it != held_keys_.rend()) held_keys_.erase(std::next(it).base());
}

void XTestSession::press(const Key& key) {
  Code code = code_for(key.keysym);
  if (code.shifted) key_down(code_for(keysym::kShiftL).keycode);
  key_down(code.keycode);
}

void XTestSession::release(const Key& key) {
  Code code = code_for(key.keysym);
  key_up(code.keycode);
  if (code.shifted) key_up(code_for(keysym::kShiftL).keycode);
}

void XTestSession::click(const Key& key) {
  press(key);
  release(key);
}

void XTestSession::move_pointer(std::int32_t x, std::int32_t y) { send(XCB_MOTION_NOTIFY, 0, x, y); }

void XTestSession::click_button(std::uint8_t button) {
  // Stays recorded when either send throws, so the destructor releases the button.
  held_buttons_.push_back(button);
  send(XCB_BUTTON_PRESS, button);
  send(XCB_BUTTON_RELEASE, button);
  held_buttons_.pop_back();
}

void XTestSession::sync() {
  xcb_flush(conn_);
  // The server handles a connection's requests in order, so a reply to this small query proves
  // that the earlier ones were processed.
  if (auto reply = owned(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr))) return;
  throw InputFailed("input failed: the X connection broke");
}

}  // namespace trovik::input

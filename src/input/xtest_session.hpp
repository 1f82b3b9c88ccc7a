#pragma once
// One connection to the X server's XTEST extension for one input action.
// Whatever it pressed is released, in reverse order, and every keysym it
// mapped onto a spare keycode is unmapped again when it ends, on every path.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "input/keys.hpp"

struct xcb_connection_t;

namespace trovik::input {

// "input unavailable: {} (...)": no X server or no XTEST.
struct InputUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// "input failed: {}": an event could not be sent.
struct InputFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class XTestSession {
 public:
  XTestSession();  // throws InputUnavailable
  ~XTestSession();
  XTestSession(const XTestSession&) = delete;
  XTestSession& operator=(const XTestSession&) = delete;

  // These throw InputFailed.
  void press(const Key& key);
  void release(const Key& key);
  void click(const Key& key);
  void move_pointer(std::int32_t x, std::int32_t y);
  void click_button(std::uint8_t button);
  // Waits until the server has handled everything sent so far.
  void sync();

 private:
  struct Code {
    std::uint8_t keycode = 0;
    bool shifted = false;
  };
  Code code_for(std::uint32_t keysym);
  std::uint8_t map_spare(std::uint32_t keysym);
  void send(std::uint8_t type, std::uint8_t detail, std::int32_t x = 0, std::int32_t y = 0);
  void key_down(std::uint8_t keycode);
  void key_up(std::uint8_t keycode);
  void restore_mappings() noexcept;

  xcb_connection_t* conn_ = nullptr;
  std::uint32_t root_ = 0;
  std::uint8_t min_keycode_ = 0, max_keycode_ = 0, per_keycode_ = 0;
  std::vector<std::uint32_t> keysyms_;   // the keyboard mapping, min..max
  std::vector<std::uint8_t> held_keys_;  // in press order
  std::vector<std::uint8_t> held_buttons_;
  std::vector<std::uint8_t> spare_;   // keycodes without any keysym
  std::vector<std::uint8_t> mapped_;  // spare keycodes we mapped, oldest first
};

// The text of an InputUnavailable for `reason`.
std::string input_unavailable_text(const std::string& reason);

}  // namespace trovik::input

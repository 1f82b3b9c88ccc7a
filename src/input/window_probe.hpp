#pragma once
// Which application an input action lands on: the window manager's client
// windows, their process (_NET_WM_PID, /proc/<pid>/comm) and title.
#include <cstdint>
#include <optional>
#include <string>

namespace trovik::input {

struct ClientWindow {
  std::uint32_t id = 0;
  std::string process;  // empty when it cannot be read
  std::string title;
};

// The topmost viewable client window whose frame holds the point; nothing
// when no client window is there or the X server cannot be reached.
std::optional<ClientWindow> client_window_at(std::int32_t x, std::int32_t y);
// The window with the keyboard focus (_NET_ACTIVE_WINDOW, else the input focus).
std::optional<ClientWindow> focused_client_window();

// The name in /proc/<pid>/comm, without its line feed; empty when unreadable.
std::string process_name_of(std::uint32_t pid);

}  // namespace trovik::input

#pragma once
// Top-level windows of the X11 desktop through wmctrl, xdotool and /proc.
// Without an X session or the programs the list is empty and focusing fails
// with advice for the model.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "util/error.hpp"

namespace trovik::agent {

struct WindowEntry {
  std::string title;
  std::string process;  // from /proc/<pid>/comm; empty when unreadable
  bool focused = false;
  bool operator==(const WindowEntry&) const = default;
};

// The trimmed process name of a pid given as decimal text, or empty.
std::string process_name_of(std::string_view pid);

// One line of `wmctrl -lp`: nothing for short lines, untitled windows and
// windows shown on every desktop (panels, docks).
std::optional<WindowEntry> parse_wmctrl_line(std::string_view line, std::string_view active_title);

// Every window in the window manager's order; missing tools shorten the list.
std::vector<WindowEntry> list_windows_task();

// Focused entries first, otherwise the given order.
void sort_focused_first(std::vector<WindowEntry>& windows);
// The first `limit` entries as {"title", "process", "category", "focused"}.
nlohmann::json render_window_list(const std::vector<WindowEntry>& windows, std::size_t limit);

// Brings a window whose title contains the text forward; the advice text
// when neither program could.
util::Result<> focus_window_task(const std::string& title);

// `text` as an extended regular expression matching exactly that text.
std::string literal_pattern(std::string_view text);

struct FocusedWindow {
  std::string title;
  std::string process;
};
// The window with the keyboard focus; empty fields when it cannot be read.
FocusedWindow focused_window();

}  // namespace trovik::agent

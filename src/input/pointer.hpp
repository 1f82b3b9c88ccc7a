#pragma once
#include <utility>

namespace trovik::input {

// The pointer position on the X server's root window; (0, 0) when it cannot be read.
std::pair<int, int> get_cursor_position();

}  // namespace trovik::input

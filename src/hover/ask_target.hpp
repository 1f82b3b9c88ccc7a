#pragma once
// Which window the ask shortcut asks about.
#include <cstdint>

#include "hover/cursor_context.hpp"

namespace trovik::hover {

// The focused window, unless it is one of ours (the overlay took the focus
// at the previous press): then the last window asked about, or without one
// the window under the pointer.
CursorContext read_ask_target(std::int32_t x, std::int32_t y);

}  // namespace trovik::hover

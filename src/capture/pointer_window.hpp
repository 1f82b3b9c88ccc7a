#pragma once
// The application window under the pointer on X11.
#include <cstdint>
#include <optional>

namespace trovik::capture {

// The top-level client window (not its window-manager frame) under the
// pointer; none without an X display or over the bare desktop.
std::optional<std::uint32_t> client_window_under_pointer();

}  // namespace trovik::capture

#pragma once
// Reading a physical rectangle of the desktop: the X server, or the
// compositor on a Wayland session. Throws std::runtime_error with the
// facility's own message.
#include <string>

#include "capture/displays.hpp"
#include "capture/image.hpp"

namespace trovik::capture {

Image capture_physical(const PixelRect& rect);

// The part of `rect` on the root window, through a shared-memory segment
// when the server offers MIT-SHM, else a plain GetImage.
Image capture_x11(const PixelRect& rect);
// "MIT-SHM" or "GetImage": how this thread's last X capture was read.
std::string last_x11_method();

}  // namespace trovik::capture

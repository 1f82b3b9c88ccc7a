#pragma once
// Reading a physical rectangle of the desktop: the X server, or the
// compositor on a Wayland session. A failure carries the facility's own
// message.
#include <cstdint>
#include <string>

#include "capture/displays.hpp"
#include "capture/image.hpp"
#include "util/error.hpp"

namespace trovik::capture {

util::Result<Image> capture_physical(const PixelRect& rect);

// A capture already fitted to `longest` pixels, with the size it was taken at.
struct FittedCapture {
  Image image;
  std::uint32_t source_width = 0, source_height = 0;
};
util::Result<FittedCapture> capture_physical_fitted(const PixelRect& rect, std::uint32_t longest);

// The part of `rect` on the root window, through a shared-memory segment
// when the server offers MIT-SHM, else a plain GetImage.
util::Result<Image> capture_x11(const PixelRect& rect);
util::Result<FittedCapture> capture_x11_fitted(const PixelRect& rect, std::uint32_t longest);
// "MIT-SHM" or "GetImage": how this thread's last X capture was read.
std::string last_x11_method();

}  // namespace trovik::capture

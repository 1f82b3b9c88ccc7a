#pragma once
// Screen capture on a Wayland session, where clients cannot read the screen
// themselves: GNOME Shell's screenshot service, then the desktop portal,
// then the wlroots screen-copy protocol.
#include <vector>

#include "capture/displays.hpp"
#include "capture/image.hpp"
#include "util/error.hpp"

namespace trovik::capture {

// XDG_SESSION_TYPE is "wayland", or WAYLAND_DISPLAY names a wayland socket.
bool is_wayland_session();

// Tries the three in order; the error names why each failed.
util::Result<Image> capture_wayland(const PixelRect& rect);

util::Result<Image> capture_gnome_shell(const PixelRect& rect);
util::Result<Image> capture_portal(const PixelRect& rect);
util::Result<Image> capture_wlr_screencopy(const PixelRect& rect);

// The compositor's outputs (wl_output, with xdg-output's logical layout when
// offered); empty when no Wayland connection can be made.
std::vector<DisplayInfo> wayland_displays();

// The part of a whole-desktop picture under `rect`; an error when they do not meet.
util::Result<Image> crop(const Image& image, const PixelRect& rect);

}  // namespace trovik::capture

/*
 * Captures the display under the pointer and packs it with its geometry and a thumbnail, turning
 * exceptions into an empty result.
 */
#include "live/live_frame.hpp"

#include "capture/encode.hpp"
#include "capture/screen_capture.hpp"
#include "input/pointer.hpp"

namespace trovik::live {

std::optional<LiveFrame> capture_live_frame() {
  try {
    auto [px, py] = input::get_cursor_position();
    auto display = capture::screen_for_point(px, py);
    if (!display) return std::nullopt;
    auto shot = capture::capture_display_fitted(*display, 1024);
    if (!shot) return std::nullopt;
    // The geometry holds the display's origin and the source size before fitting, not the size of
    // the reduced picture.
    LiveFrame frame{capture::encode_jpeg(shot->image, 60),
                    {display->x, display->y, shot->source_width, shot->source_height},
                    std::nullopt};
    frame.thumbnail = agent::screen_thumbnail(frame.data_url);
    return frame;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace trovik::live

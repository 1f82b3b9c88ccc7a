#pragma once
// The screen frames a live session streams: the display under the pointer as
// a JPEG of at most 1,024 pixels a side.
#include <optional>
#include <string>

#include "agent/screen/model_screenshot.hpp"
#include "agent/tool_base/tool_context.hpp"

namespace trovik::live {

struct LiveFrame {
  std::string data_url;
  agent::ScreenGeometry geometry;
  std::optional<agent::Thumbnail> thumbnail;
};

// Blocking; nothing when the screen cannot be had.
std::optional<LiveFrame> capture_live_frame();

}  // namespace trovik::live

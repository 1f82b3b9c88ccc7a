#pragma once
// The picture of the screen around the request's point that a task run
// starts with.
#include <cstdint>
#include <optional>
#include <string>

#include "agent/tool_base/tool_context.hpp"

namespace trovik::agent {

struct InitialCapture {
  std::string data_url;  // data:image/jpeg;base64,...
  ScreenGeometry rect;   // where the picture lies on the desktop
};

// The 900 x 900 rectangle centred on the point, as a JPEG no longer than
// 1280 pixels a side at quality 68; nothing when the screen cannot be had.
std::optional<InitialCapture> capture_around(std::int32_t x, std::int32_t y);

}  // namespace trovik::agent

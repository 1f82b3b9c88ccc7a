#pragma once
// The picture of the screen round the point a run starts from, and where it
// lies, so the model's first clicks have something to map to.
#include <cstdint>
#include <optional>
#include <string>

#include "agent/tools/tool_context.hpp"

namespace trovik::agent {

struct StartCapture {
  std::string data_url;
  ScreenGeometry area;  // the requested 900 x 900 area, also when cut at an edge
};

// Nothing when the screen cannot be captured.
std::optional<StartCapture> capture_around(std::int32_t x, std::int32_t y);

}  // namespace trovik::agent

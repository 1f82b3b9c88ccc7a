#include "agent/start_capture.hpp"

#include <exception>

#include "capture/screen_capture.hpp"

namespace trovik::agent {

std::optional<StartCapture> capture_around(std::int32_t x, std::int32_t y) {
  constexpr std::int32_t half = 450;
  ScreenGeometry area{static_cast<std::int32_t>(static_cast<std::int64_t>(x) - half),
                      static_cast<std::int32_t>(static_cast<std::int64_t>(y) - half), 2 * half, 2 * half};
  try {
    auto image = capture::capture_area({area.x, area.y, area.width, area.height});
    return StartCapture{capture::png_data_url(image), area};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace trovik::agent

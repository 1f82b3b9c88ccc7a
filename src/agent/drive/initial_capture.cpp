#include "agent/drive/initial_capture.hpp"

#include "capture/encode.hpp"
#include "capture/screen_capture.hpp"

namespace trovik::agent {

namespace {
constexpr std::int32_t kSide = 900;
}

std::optional<InitialCapture> capture_around(std::int32_t x, std::int32_t y) {
  const std::int32_t left = x - kSide / 2, top = y - kSide / 2;
  // No screen (none attached, or capture refused): the run starts without a picture.
  auto image = capture::capture_screen_region(left, top, kSide, kSide);
  if (!image) return std::nullopt;
  try {
    // The geometry is the requested square, also when a display edge cut it.
    return InitialCapture{capture::encode_jpeg_data_url(*image, 1280, 68), {left, top, kSide, kSide}};
  } catch (const std::exception&) {
    return std::nullopt;  // the encoder refused the picture
  }
}

}  // namespace trovik::agent

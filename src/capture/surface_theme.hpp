#pragma once
// Whether the screen under the overlay is light, for the page's colours.
#include <cstdint>
#include <optional>

#include "capture/image.hpp"

namespace trovik::capture {

// At most about 20 samples along each side; none for an empty image.
std::optional<bool> is_light_surface(const Image& image);

// Captures the rectangle and tells whether it is light; none when the
// capture fails. Blocks: run it on the blocking pool.
std::optional<bool> sample_surface_theme(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

}  // namespace trovik::capture

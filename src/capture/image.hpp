#pragma once
// RGBA rasters and the one resampler every picture of the screen goes through.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace trovik::capture {

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows top to bottom, no padding
};

// Throws std::runtime_error("Failed to create image buffer") when `bytes`
// holds fewer than width x height x 4 bytes; extra bytes are dropped.
Image rgba_image_from(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes);

// Pixels of 4 bytes in rows `stride` bytes apart, as a capture hands them
// over; `blue_first` pixels (B, G, R, X) come out as opaque RGBA.
struct PixelRows {
  const std::uint8_t* data = nullptr;
  std::size_t stride = 0;
  std::uint32_t width = 0, height = 0;
  bool blue_first = false;
};

// The size fit_image gives: at most `longest` on the longer side, never larger.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t longest);
// At most `longest` pixels on the longer side, never scaled up.
Image fit_image(const Image& image, std::uint32_t longest);
// Exactly width x height (the aspect ratio is not kept); a triangle filter
// whose support widens with the reduction ratio.
Image resample(const Image& image, std::uint32_t width, std::uint32_t height);
// The same from raw rows, converting while it scales.
Image resample(const PixelRows& rows, std::uint32_t width, std::uint32_t height);

}  // namespace trovik::capture

/*
 * Judges whether a patch of screen is light by averaging the relative luminance of a coarse grid
 * of its pixels; a failed capture or an empty image gives no answer.
 */
#include "capture/surface_theme.hpp"

#include <algorithm>
#include <cmath>

#include "capture/screen_capture.hpp"

namespace trovik::capture {
namespace {

double linear(std::uint8_t v) {
  double c = v / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::optional<bool> is_light_surface(const Image& image) {
  const std::uint32_t w = image.width, h = image.height;
  if (w == 0 || h == 0) return std::nullopt;
  // A side of 100 is sampled at 20 places, while one of 39 is sampled at every pixel.
  const std::uint32_t sx = std::max(w / 20, 1u), sy = std::max(h / 20, 1u);
  double sum = 0;
  std::uint64_t samples = 0;
  for (std::uint32_t i = 0; i < w; i += sx)
    for (std::uint32_t j = 0; j < h; j += sy) {
      const std::uint8_t* p = &image.rgba[(std::size_t(j) * w + i) * 4];
      sum += 0.2126 * linear(p[0]) + 0.7152 * linear(p[1]) + 0.0722 * linear(p[2]);
      ++samples;
    }
  // The average is in linear light: a uniform grey of 200 gives about 0.578 and is not light, 201
  // gives about 0.584 and is.
  return float(sum / double(samples)) >= 0.58f;
}

std::optional<bool> sample_surface_theme(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  auto image = capture_screen_region(x, y, std::uint32_t(std::max(width, 1)), std::uint32_t(std::max(height, 1)));
  if (!image) return std::nullopt;
  return is_light_surface(*image);
}

}  // namespace trovik::capture

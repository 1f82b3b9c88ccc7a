#include "capture/image.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace trovik::capture {
namespace {

// The taps of one output pixel along one axis, weights in 1/65536.
struct Taps {
  std::uint32_t first = 0;
  std::vector<std::int32_t> weights;
};

std::vector<Taps> triangle_taps(std::uint32_t from, std::uint32_t to) {
  const double ratio = static_cast<double>(from) / to;
  const double support = std::max(1.0, ratio);
  std::vector<Taps> out(to);
  for (std::uint32_t i = 0; i < to; ++i) {
    double centre = (i + 0.5) * ratio;
    auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, from);
    std::vector<double> w;
    double total = 0;
    for (std::int64_t j = lo; j < hi; ++j) {
      double d = std::abs((j + 0.5 - centre) / support);
      double v = d < 1.0 ? 1.0 - d : 0.0;
      w.push_back(v);
      total += v;
    }
    Taps& t = out[i];
    t.first = static_cast<std::uint32_t>(lo);
    if (total <= 0) {  // a sliver narrower than one tap: take the nearest pixel
      t.first = static_cast<std::uint32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(centre), from - 1));
      t.weights = {65536};
      continue;
    }
    // Integer weights that add up to exactly 65536, so flat areas stay flat.
    std::int32_t sum = 0;
    for (double v : w) {
      t.weights.push_back(static_cast<std::int32_t>(std::lround(v / total * 65536)));
      sum += t.weights.back();
    }
    auto peak = std::max_element(t.weights.begin(), t.weights.end());
    *peak += 65536 - sum;
  }
  return out;
}

std::uint8_t to_byte(std::int64_t fixed) {
  std::int64_t v = (fixed + 32768) >> 16;
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
}

std::uint32_t scaled_side(std::uint32_t side, float s) {
  float v = std::round(static_cast<float>(side) * s);  // halves away from zero
  if (!(v >= 1.0f)) return 1;
  if (v >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

}  // namespace

Image rgba_image_from(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes) {
  std::uint64_t need = static_cast<std::uint64_t>(width) * height * 4;
  if (bytes.size() < need) throw std::runtime_error("Failed to create image buffer");
  bytes.resize(need);
  return {width, height, std::move(bytes)};
}

Image fit_image(const Image& image, std::uint32_t longest) {
  if (image.width <= longest && image.height <= longest) return image;
  float s = static_cast<float>(longest) / static_cast<float>(std::max(image.width, image.height));
  return resample(image, scaled_side(image.width, s), scaled_side(image.height, s));
}

Image resample(const Image& image, std::uint32_t width, std::uint32_t height) {
  if (width == image.width && height == image.height) return image;
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0) return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  // Horizontal pass into a 16.16 fixed-point buffer, then the vertical one.
  auto across = triangle_taps(image.width, width);
  auto down = triangle_taps(image.height, height);
  std::vector<std::int32_t> mid(std::size_t{width} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.rgba.data() + std::size_t{y} * image.width * 4;
    std::int32_t* out = mid.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
      const Taps& t = across[x];
      std::int64_t acc[4] = {0, 0, 0, 0};
      const std::uint8_t* px = row + std::size_t{t.first} * 4;
      for (std::int32_t w : t.weights) {
        for (int c = 0; c < 4; ++c) acc[c] += static_cast<std::int64_t>(w) * px[c];
        px += 4;
      }
      // Keep 8 fractional bits for the second pass.
      for (int c = 0; c < 4; ++c) out[c] = static_cast<std::int32_t>((acc[c] + 128) >> 8);
    }
  }
  Image result{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  const std::size_t stride = std::size_t{width} * 4;
  std::vector<std::int64_t> acc(stride);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Taps& t = down[y];
    std::fill(acc.begin(), acc.end(), 0);
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const std::int32_t* row = mid.data() + (t.first + k) * stride;
      std::int64_t w = t.weights[k];
      for (std::size_t i = 0; i < stride; ++i) acc[i] += w * row[i];
    }
    std::uint8_t* out = result.rgba.data() + y * stride;
    for (std::size_t i = 0; i < stride; ++i) out[i] = to_byte((acc[i] + 128) >> 8);
  }
  return result;
}

}  // namespace trovik::capture

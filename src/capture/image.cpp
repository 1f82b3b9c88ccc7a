#include "capture/image.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "capture/row_slices.hpp"

namespace trovik::capture {
namespace {

// Weights in 1/16384: a product with a pixel and the sum over the taps
// stay well inside 32 bits in both passes.
constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;
// The first pass keeps 6 fractional bits.
constexpr int kMidShift = 8, kOutShift = kWeightBits + kWeightBits - kMidShift;

// The taps of one output pixel along one axis.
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
    auto lo = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(centre - support)), 0);
    auto hi = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre + support)), from);
    std::vector<double> w;
    double total = 0;
    for (std::int64_t j = lo; j < hi; ++j) {
      double d = std::abs((j + 0.5 - centre) / support);
      w.push_back(d < 1.0 ? 1.0 - d : 0.0);
      total += w.back();
    }
    // Taps of weight 0 at either end only cost time.
    while (!w.empty() && w.back() == 0.0) w.pop_back();
    std::size_t lead = 0;
    while (lead < w.size() && w[lead] == 0.0) ++lead;
    w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(lead));
    lo += static_cast<std::int64_t>(lead);
    Taps& t = out[i];
    t.first = static_cast<std::uint32_t>(lo);
    if (total <= 0) {  // a sliver narrower than one tap: take the nearest pixel
      t.first = static_cast<std::uint32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(centre), from - 1));
      t.weights = {kWeightOne};
      continue;
    }
    // Integer weights that add up to exactly one, so flat areas stay flat.
    std::int32_t sum = 0;
    for (double v : w) {
      t.weights.push_back(static_cast<std::int32_t>(std::lround(v / total * kWeightOne)));
      sum += t.weights.back();
    }
    *std::max_element(t.weights.begin(), t.weights.end()) += kWeightOne - sum;
  }
  return out;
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

std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t longest) {
  if (width <= longest && height <= longest) return {width, height};
  float s = static_cast<float>(longest) / static_cast<float>(std::max(width, height));
  return {scaled_side(width, s), scaled_side(height, s)};
}

Image fit_image(const Image& image, std::uint32_t longest) {
  auto [width, height] = fitted_size(image.width, image.height, longest);
  return resample(image, width, height);
}

Image resample(const Image& image, std::uint32_t width, std::uint32_t height) {
  if (width == image.width && height == image.height) return image;
  return resample(PixelRows{image.rgba.data(), std::size_t{image.width} * 4, image.width, image.height, false}, width,
                  height);
}

Image resample(const PixelRows& image, std::uint32_t width, std::uint32_t height) {
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0)
    return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  const auto down = triangle_taps(image.height, height);
  const auto across = triangle_taps(image.width, width);
  const std::size_t in_stride = std::size_t{image.width} * 4, out_stride = std::size_t{width} * 4;
  // Red and blue trade places on the way out; X's padding byte never counts.
  const int red = image.blue_first ? 2 : 0, blue = image.blue_first ? 0 : 2;
  const bool opaque = image.blue_first;
  Image result{width, height, std::vector<std::uint8_t>(out_stride * height)};
  // Each output row: its source rows blended down into one (whole rows at a
  // time, which vectorises), then that row blended across.
  for_row_slices(height, in_stride * height, [&](std::uint32_t first, std::uint32_t last) {
    std::unique_ptr<std::int32_t[]> acc(new std::int32_t[in_stride]);
    std::unique_ptr<std::uint16_t[]> mid(new std::uint16_t[in_stride]);
    for (std::uint32_t y = first; y < last; ++y) {
      const Taps& t = down[y];
      std::int32_t* __restrict sum = acc.get();
      std::fill_n(sum, in_stride, 0);
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const std::uint8_t* __restrict row = image.data + (t.first + k) * image.stride;
        const std::int32_t w = t.weights[k];
        for (std::size_t i = 0; i < in_stride; ++i) sum[i] += w * row[i];
      }
      std::uint16_t* __restrict blended = mid.get();
      for (std::size_t i = 0; i < in_stride; ++i)
        blended[i] = static_cast<std::uint16_t>((sum[i] + (1 << (kMidShift - 1))) >> kMidShift);
      std::uint8_t* out = result.rgba.data() + y * out_stride;
      for (std::uint32_t x = 0; x < width; ++x, out += 4) {
        const Taps& h = across[x];
        std::int32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        const std::uint16_t* px = blended + std::size_t{h.first} * 4;
        for (std::int32_t w : h.weights) {
          a0 += w * px[0];
          a1 += w * px[1];
          a2 += w * px[2];
          a3 += w * px[3];
          px += 4;
        }
        constexpr std::int32_t half = 1 << (kOutShift - 1);
        out[red] = static_cast<std::uint8_t>(std::clamp((a0 + half) >> kOutShift, 0, 255));
        out[1] = static_cast<std::uint8_t>(std::clamp((a1 + half) >> kOutShift, 0, 255));
        out[blue] = static_cast<std::uint8_t>(std::clamp((a2 + half) >> kOutShift, 0, 255));
        out[3] = opaque ? 255 : static_cast<std::uint8_t>(std::clamp((a3 + half) >> kOutShift, 0, 255));
      }
    }
  });
  return result;
}

}  // namespace trovik::capture

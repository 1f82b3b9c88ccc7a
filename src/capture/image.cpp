#include "capture/image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "capture/row_slices.hpp"

namespace trovik::capture {
namespace {

// Weights in 1/16384: they fit 16 bits, a product with a pixel and the sum
// over the taps stay well inside 32 bits in both passes.
constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;
// The first pass keeps 6 fractional bits, so its values fit 16 bits too.
constexpr int kMidShift = 8, kOutShift = kWeightBits + kWeightBits - kMidShift;

// The taps of every output pixel along one axis: `count` each, starting at
// `first`, the short ones padded with weights of 0 at their end.
struct AxisTaps {
  std::uint32_t count = 0;
  std::vector<std::uint32_t> first;
  std::vector<std::int16_t> weights;  // `count` for each output pixel
};

AxisTaps triangle_taps(std::uint32_t from, std::uint32_t to) {
  const double ratio = static_cast<double>(from) / to;
  const double support = std::max(1.0, ratio);
  std::vector<std::pair<std::uint32_t, std::vector<std::int16_t>>> each(to);
  std::uint32_t widest = 1;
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
    auto& [first, weights] = each[i];
    if (total <= 0) {  // a sliver narrower than one tap: take the nearest pixel
      first = static_cast<std::uint32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(centre), from - 1));
      weights = {static_cast<std::int16_t>(kWeightOne)};
      continue;
    }
    first = static_cast<std::uint32_t>(lo);
    // Integer weights that add up to exactly one, so flat areas stay flat.
    std::int32_t sum = 0;
    for (double v : w) {
      weights.push_back(static_cast<std::int16_t>(std::lround(v / total * kWeightOne)));
      sum += weights.back();
    }
    *std::max_element(weights.begin(), weights.end()) += static_cast<std::int16_t>(kWeightOne - sum);
    widest = std::max(widest, static_cast<std::uint32_t>(weights.size()));
  }
  AxisTaps taps;
  taps.count = widest + (widest & 1);  // whole pairs for the pass across
  taps.first.reserve(to);
  taps.weights.assign(std::size_t{to} * taps.count, 0);
  for (std::uint32_t i = 0; i < to; ++i) {
    taps.first.push_back(each[i].first);
    std::copy(each[i].second.begin(), each[i].second.end(), taps.weights.begin() + std::size_t{i} * taps.count);
  }
  return taps;
}

// One output row's source rows blended into `mid`: two rows a pass, which
// the compiler turns into wide multiplies.
void blend_down(const PixelRows& image, const AxisTaps& down, std::uint32_t y, std::size_t length,
                std::int32_t* __restrict sum, std::uint16_t* __restrict mid) {
  const std::int16_t* w = down.weights.data() + std::size_t{y} * down.count;
  std::uint32_t used = down.count;
  while (used > 1 && w[used - 1] == 0) --used;  // padding: past the image, perhaps
  auto row = [&](std::uint32_t k) { return image.data + (down.first[y] + k) * image.stride; };
  std::uint32_t k = 0;
  if (used >= 2) {
    const std::uint8_t* __restrict r0 = row(0);
    const std::uint8_t* __restrict r1 = row(1);
    const std::int16_t w0 = w[0], w1 = w[1];
    for (std::size_t i = 0; i < length; ++i)
      sum[i] = w0 * static_cast<std::int16_t>(r0[i]) + w1 * static_cast<std::int16_t>(r1[i]);
    k = 2;
  } else {
    const std::uint8_t* __restrict r0 = row(0);
    const std::int16_t w0 = w[0];
    for (std::size_t i = 0; i < length; ++i) sum[i] = w0 * static_cast<std::int16_t>(r0[i]);
    k = 1;
  }
  for (; k + 1 < used; k += 2) {
    const std::uint8_t* __restrict r0 = row(k);
    const std::uint8_t* __restrict r1 = row(k + 1);
    const std::int16_t w0 = w[k], w1 = w[k + 1];
    for (std::size_t i = 0; i < length; ++i)
      sum[i] += w0 * static_cast<std::int16_t>(r0[i]) + w1 * static_cast<std::int16_t>(r1[i]);
  }
  if (k < used) {
    const std::uint8_t* __restrict r0 = row(k);
    const std::int16_t w0 = w[k];
    for (std::size_t i = 0; i < length; ++i) sum[i] += w0 * static_cast<std::int16_t>(r0[i]);
  }
  for (std::size_t i = 0; i < length; ++i)
    mid[i] = static_cast<std::uint16_t>((sum[i] + (1 << (kMidShift - 1))) >> kMidShift);
}

// Each tap pair's weights as four (w0, w1) lanes, the shape the pass across multiplies by.
std::vector<std::int16_t> paired_lanes(const AxisTaps& across) {
  std::vector<std::int16_t> lanes(across.weights.size() * 4);
  for (std::size_t p = 0; p < across.weights.size() / 2; ++p)
    for (std::size_t lane = 0; lane < 4; ++lane) {
      lanes[p * 8 + lane * 2] = across.weights[p * 2];
      lanes[p * 8 + lane * 2 + 1] = across.weights[p * 2 + 1];
    }
  return lanes;
}

// One blended row across into `width` output pixels. `mid` holds `count`
// pixels of zeros past its end, so a tap pair never reads outside it.
// Red and blue trade places for B, G, R, X rows; X's byte never counts.
void blend_across(const std::uint16_t* mid, const AxisTaps& across, const std::vector<std::int16_t>& lanes,
                  std::uint32_t width, bool blue_first, std::uint8_t* out) {
  const std::uint32_t pairs = across.count / 2;
#if defined(__SSE2__)
  const __m128i half = _mm_set1_epi32(1 << (kOutShift - 1));
  const __m128i opaque = _mm_set1_epi32(blue_first ? static_cast<int>(0xff000000u) : 0);
  auto pixel = [&](std::uint32_t x) {
    const std::uint16_t* p = mid + std::size_t{across.first[x]} * 4;
    const auto* w = reinterpret_cast<const __m128i*>(lanes.data() + std::size_t{x} * pairs * 8);
    __m128i acc = _mm_setzero_si128();
    for (std::uint32_t k = 0; k < pairs; ++k, p += 8) {
      // Two pixels' channels side by side: (c0, c0'), (c1, c1'), ...
      __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i paired = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(paired, _mm_loadu_si128(w + k)));
    }
    return _mm_srai_epi32(_mm_add_epi32(acc, half), kOutShift);
  };
  auto store = [&](__m128i a, __m128i b) {
    __m128i words = _mm_packs_epi32(a, b);
    if (blue_first)
      words = _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
    return _mm_or_si128(_mm_packus_epi16(words, words), opaque);
  };
  std::uint32_t x = 0;
  for (; x + 1 < width; x += 2, out += 8) _mm_storel_epi64(reinterpret_cast<__m128i*>(out), store(pixel(x), pixel(x + 1)));
  if (x < width) {
    std::int32_t last = _mm_cvtsi128_si32(store(pixel(x), pixel(x)));
    std::memcpy(out, &last, 4);
  }
#else
  (void)lanes;
  const int red = blue_first ? 2 : 0, blue = blue_first ? 0 : 2;
  for (std::uint32_t x = 0; x < width; ++x, out += 4) {
    const std::uint16_t* p = mid + std::size_t{across.first[x]} * 4;
    const std::int16_t* w = across.weights.data() + std::size_t{x} * pairs * 2;
    std::int32_t a[4] = {0, 0, 0, 0};
    for (std::uint32_t k = 0; k < pairs * 2; ++k, p += 4)
      for (int c = 0; c < 4; ++c) a[c] += w[k] * static_cast<std::int16_t>(p[c]);
    auto channel = [&](int c) {
      return static_cast<std::uint8_t>(std::clamp((a[c] + (1 << (kOutShift - 1))) >> kOutShift, 0, 255));
    };
    out[red] = channel(0);
    out[1] = channel(1);
    out[blue] = channel(2);
    out[3] = blue_first ? 255 : channel(3);
  }
#endif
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
  const AxisTaps down = triangle_taps(image.height, height);
  const AxisTaps across = triangle_taps(image.width, width);
  const std::vector<std::int16_t> lanes = paired_lanes(across);
  const std::size_t in_stride = std::size_t{image.width} * 4, out_stride = std::size_t{width} * 4;
  Image result{width, height, std::vector<std::uint8_t>(out_stride * height)};
  // Each output row: its source rows blended down into one (whole rows at a
  // time), then that row blended across.
  for_row_slices(height, in_stride * height, [&](std::uint32_t first, std::uint32_t last) {
    std::vector<std::int32_t> sum(in_stride);
    std::vector<std::uint16_t> mid(in_stride + std::size_t{across.count} * 4);
    for (std::uint32_t y = first; y < last; ++y) {
      blend_down(image, down, y, in_stride, sum.data(), mid.data());
      blend_across(mid.data(), across, lanes, width, image.blue_first, result.rgba.data() + y * out_stride);
    }
  });
  return result;
}

}  // namespace trovik::capture

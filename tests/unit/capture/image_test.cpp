// Scaling: the sizes callers rely on, and what the filter does to pixels.
#include <gtest/gtest.h>

#include "capture/image.hpp"

namespace trovik::capture {
namespace {

Image solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Image image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = r;
    image.rgba[i + 1] = g;
    image.rgba[i + 2] = b;
    image.rgba[i + 3] = 255;
  }
  return image;
}

const std::uint8_t* at(const Image& image, std::uint32_t x, std::uint32_t y) {
  return image.rgba.data() + (std::size_t{y} * image.width + x) * 4;
}

TEST(FitImage, SizesForTheLongestSide) {
  struct Case {
    std::uint32_t w, h, limit, want_w, want_h;
  } cases[] = {
      {3840, 2160, 1280, 1280, 720},  // a 4K display for the model
      {1920, 1080, 1280, 1280, 720},
      {1600, 1000, 1280, 1280, 800},
      {1000, 800, 1280, 1000, 800},   // never scaled up
      {1280, 1280, 1280, 1280, 1280},
      {1, 5000, 1280, 1, 1280},       // never 0 wide
      {5000, 3, 1024, 1024, 1},
      {1281, 641, 1280, 1280, 640},   // 640.4996: rounds down
  };
  for (const auto& c : cases) {
    Image fitted = fit_image(solid(c.w, c.h, 1, 2, 3), c.limit);
    EXPECT_EQ(fitted.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(fitted.height, c.want_h) << c.w << "x" << c.h;
    EXPECT_EQ(fitted.rgba.size(), std::size_t{fitted.width} * fitted.height * 4);
  }
}

TEST(Resample, KeepsFlatColourAndEdgesInPlace) {
  // Left half red, right half blue, scaled down unevenly.
  Image image = solid(300, 200, 255, 0, 0);
  for (std::uint32_t y = 0; y < 200; ++y)
    for (std::uint32_t x = 150; x < 300; ++x) {
      auto* p = image.rgba.data() + (std::size_t{y} * 300 + x) * 4;
      p[0] = 0;
      p[2] = 255;
    }
  Image small = resample(image, 48, 32);
  ASSERT_EQ(small.rgba.size(), 48u * 32 * 4);
  for (std::uint32_t y : {0u, 15u, 31u}) {
    EXPECT_EQ(at(small, 0, y)[0], 255);
    EXPECT_EQ(at(small, 20, y)[0], 255);
    EXPECT_EQ(at(small, 27, y)[2], 255);
    EXPECT_EQ(at(small, 47, y)[2], 255);
    EXPECT_EQ(at(small, 47, y)[3], 255);
  }
  // The pixels at the edge blend both colours.
  EXPECT_GT(at(small, 23, 10)[0], 60);
  EXPECT_GT(at(small, 24, 10)[2], 60);
}

TEST(Resample, ReductionAveragesFineDetail) {
  // One-pixel stripes black and white: a widened filter greys them out
  // instead of picking every n-th stripe.
  Image image = solid(400, 4, 0, 0, 0);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 400; x += 2) std::fill_n(image.rgba.data() + (std::size_t{y} * 400 + x) * 4, 3, 255);
  Image small = resample(image, 40, 2);
  for (std::uint32_t x = 1; x < 39; ++x) EXPECT_NEAR(at(small, x, 1)[0], 128, 12) << x;
}

TEST(Resample, FlatColourComesOutExactForEveryLayoutAndSize) {
  // Odd widths end on a single pixel; B, G, R, X rows trade red and blue and
  // come out opaque whatever their padding byte holds; RGBA keeps its alpha.
  struct Case {
    std::uint32_t w, h, out_w, out_h;
    bool blue_first;
  } cases[] = {
      {7, 5, 3, 2, true}, {7, 5, 3, 2, false}, {1920, 3, 1280, 2, true}, {5, 5, 5, 1, true},
      {1, 9, 1, 4, false}, {2, 2, 1, 1, true}, {640, 7, 33, 7, false},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes(std::size_t{c.w} * c.h * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      bytes[i] = 10;
      bytes[i + 1] = 20;
      bytes[i + 2] = 30;
      bytes[i + 3] = 128;
    }
    Image out = resample(PixelRows{bytes.data(), std::size_t{c.w} * 4, c.w, c.h, c.blue_first}, c.out_w, c.out_h);
    ASSERT_EQ(out.rgba.size(), std::size_t{c.out_w} * c.out_h * 4);
    const std::uint8_t want[4] = {std::uint8_t(c.blue_first ? 30 : 10), 20, std::uint8_t(c.blue_first ? 10 : 30),
                                  std::uint8_t(c.blue_first ? 255 : 128)};
    for (std::size_t i = 0; i < out.rgba.size(); ++i)
      ASSERT_EQ(out.rgba[i], want[i % 4]) << c.w << "x" << c.h << " -> " << c.out_w << "x" << c.out_h << " byte " << i;
  }
}

TEST(RgbaImageFrom, RefusesShortBuffers) {
  EXPECT_EQ(rgba_image_from(2, 2, std::vector<std::uint8_t>(16)).rgba.size(), 16u);
  EXPECT_EQ(rgba_image_from(2, 2, std::vector<std::uint8_t>(20)).rgba.size(), 16u);
  try {
    rgba_image_from(2, 2, std::vector<std::uint8_t>(15));
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to create image buffer");
  }
}

}  // namespace
}  // namespace trovik::capture

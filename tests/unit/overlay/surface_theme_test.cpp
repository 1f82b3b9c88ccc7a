#include <gtest/gtest.h>

#include "capture/surface_theme.hpp"

namespace trovik::capture {
namespace {

Image uniform(std::uint32_t w, std::uint32_t h, std::uint8_t grey) {
  Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, grey)};
  return img;
}

TEST(SurfaceTheme, GreyThresholdTable) {
  struct Case {
    std::uint8_t grey;
    bool light;
  };
  for (auto c : std::vector<Case>{{255, true}, {0, false}, {200, false}, {201, true}})
    EXPECT_EQ(is_light_surface(uniform(54, 54, c.grey)), c.light) << int(c.grey);
  EXPECT_EQ(is_light_surface(Image{}), std::nullopt);
}

// Only the sampled pixels count: a white image with its sample grid black
// reads as dark, one with a column off the grid black as light.
TEST(SurfaceTheme, SampleGridTable) {
  struct Case {
    std::uint32_t w, h, sx, sy;
  };
  for (auto c : std::vector<Case>{{54, 54, 2, 2}, {380, 64, 19, 3}, {30, 30, 1, 1}}) {
    auto img = uniform(c.w, c.h, 255);
    for (std::uint32_t i = 0; i < c.w; i += c.sx)
      for (std::uint32_t j = 0; j < c.h; j += c.sy)
        for (int k = 0; k < 3; ++k) img.rgba[(std::size_t(j) * c.w + i) * 4 + k] = 0;
    EXPECT_EQ(is_light_surface(img), false) << c.w << "x" << c.h;
    if (c.sx > 1) {
      auto white = uniform(c.w, c.h, 255);
      for (std::uint32_t j = 0; j < c.h; ++j)
        for (int k = 0; k < 3; ++k) white.rgba[(std::size_t(j) * c.w + 1) * 4 + k] = 0;
      EXPECT_EQ(is_light_surface(white), true) << c.w << "x" << c.h;
    }
  }
}

}  // namespace
}  // namespace trovik::capture

// Which display a point or rectangle is on, and how a rectangle is cut to it.
#include <gtest/gtest.h>

#include <limits>

#include "capture/displays.hpp"

namespace trovik::capture {
namespace {

// Checks display geometry with made-up DisplayInfo values in place of real screens. Clamping takes
// a rectangle in desktop coordinates and gives the part on one display in that display's scaled
// pixels, or nullopt when nothing is left. The lookup by point gets its displays from a callback,
// which lets the tests choose the layout, make the listing fail and count how often it is asked.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min(), kMax = std::numeric_limits<std::int32_t>::max();

TEST(ClampToDisplay, CutsToTheDisplayIn64Bits) {
  // The fields are x, y, width, height, scale and whether the display is the primary one.
  const DisplayInfo left{0, 0, 1920, 1080, 1.0f, true};
  const DisplayInfo right{1920, 0, 2560, 1440, 1.0f, false};
  const DisplayInfo scaled{0, 0, 1280, 800, 2.0f, false};
  const DisplayInfo above{-500, -900, 1600, 900, 1.0f, false};
  struct Case {
    const char* what;
    DisplayInfo display;
    std::int32_t x, y;
    std::uint32_t w, h;
    std::optional<PixelRect> want;
  } cases[] = {
      {"inside", left, 100, 200, 560, 560, PixelRect{100, 200, 560, 560}},
      {"cut at the right and bottom edges", left, 1700, 900, 560, 560, PixelRect{1700, 900, 220, 180}},
      {"cut at the left and top edges", left, -280, -100, 560, 560, PixelRect{0, 0, 280, 460}},
      {"on the second display", right, 3000, 1000, 560, 560, PixelRect{3000, 1000, 560, 440}},
      {"straddling two displays", right, 1700, 100, 560, 560, PixelRect{1920, 100, 340, 560}},
      {"scale 2 doubles the pixels", scaled, 100, 100, 560, 560, PixelRect{200, 200, 1120, 1120}},
      {"negative desktop coordinates", above, -600, -1000, 300, 300, PixelRect{-500, -900, 200, 200}},
      {"wholly to the right", left, 5000, 100, 100, 100, std::nullopt},
      {"wholly to the left", left, -5000, 100, 100, 100, std::nullopt},
      {"wholly above", left, 100, -5000, 100, 100, std::nullopt},
      {"zero width", left, 10, 10, 0, 100, std::nullopt},
      {"zero height", left, 10, 10, 100, 0, std::nullopt},
      {"corner on the right edge", left, 1920, 10, 100, 100, std::nullopt},
      // 32-bit arithmetic would wrap these round into the display.
      {"largest corner and size", left, kMax, kMax, 0xffffffffu, 0xffffffffu, std::nullopt},
      {"smallest corner, largest size", left, kMin, kMin, 0xffffffffu, 0xffffffffu, PixelRect{0, 0, 1920, 1080}},
      {"smallest corner, size that ends before the display", left, kMin, 0, 0x7fffffffu, 100, std::nullopt},
  };
  // For the left and top cut, x runs from -280 to 280 and y from -100 to 460, which leaves 280 by
  // 460 at the origin. The last row ends at -2147483648 + 2147483647 = -1, just short of the
  // display, so it gives nothing.
  for (const auto& c : cases) EXPECT_EQ(clamp_to_display(c.x, c.y, c.w, c.h, c.display), c.want) << c.what;
}

TEST(PhysicalRect, ScalesTheWholeDisplay) {
  // The origin is scaled along with the size: 1920 * 1.5 = 2880, 1280 * 1.5 = 1920 and 720 * 1.5 =
  // 1080.
  EXPECT_EQ(physical_rect({1920, 0, 1280, 720, 1.5f, false}), (PixelRect{2880, 0, 1920, 1080}));
  // Converting NaN to an integer is undefined in C++, so a NaN scale has to end in a defined,
  // empty rectangle.
  EXPECT_EQ(physical_rect({0, 0, 100, 100, std::numeric_limits<float>::quiet_NaN(), false}), (PixelRect{0, 0, 0, 0}));
}

TEST(ScreenForPoint, ContainingDisplayElsePrimaryElseFirst) {
  const DisplayInfo a{0, 0, 1920, 1080, 1.0f, false}, b{1920, 0, 2560, 1440, 1.0f, true};
  const DisplayInfo c{1920, 0, 2560, 1440, 1.0f, false};
  struct Case {
    const char* what;
    std::vector<DisplayInfo> displays;
    std::int32_t x, y;
    DisplayInfo want;
  } cases[] = {
      {"on the first", {a, b}, 10, 10, a},
      {"on the second", {a, b}, 1920, 0, b},
      {"right edge belongs to the next", {a, b}, 1919, 1079, a},
      {"outside every display: the primary", {a, b}, -5, 5000, b},
      {"outside, no primary: the first", {a, c}, 99999, 0, a},
  };
  for (const auto& k : cases) {
    auto got = screen_for_point(k.x, k.y, [&]() -> util::Result<std::vector<DisplayInfo>> { return k.displays; });
    ASSERT_TRUE(got) << k.what;
    // Left edge and width are enough to tell the displays of a row apart.
    EXPECT_EQ(got->x, k.want.x) << k.what;
    EXPECT_EQ(got->width, k.want.width) << k.what;
  }
}

TEST(ScreenForPoint, Errors) {
  using Listed = util::Result<std::vector<DisplayInfo>>;
  // Turns success and failure alike into text, so one comparison covers both.
  auto message = [](const DisplayLister& list) {
    auto found = screen_for_point(0, 0, list);
    return found ? std::string("no error") : found.error().message;
  };
  EXPECT_EQ(message([]() -> Listed { return std::vector<DisplayInfo>{}; }), "No screens found");
  EXPECT_EQ(message([]() -> Listed { return util::fail("cannot open the X display"); }),
            "Failed to enumerate screens: cannot open the X display");
  // A failure the first time is asked again; only the second one counts.
  int calls = 0;
  EXPECT_EQ(message([&]() -> Listed {
              if (calls++ == 0) return util::fail("busy");
              return std::vector<DisplayInfo>{{0, 0, 10, 10, 1.0f, true}};
            }),
            "no error");
  // Two calls exactly: one that failed and one that succeeded, with no further listing after the
  // success.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace trovik::capture

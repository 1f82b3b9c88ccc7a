// Captures of a real X server showing a known picture.
#include <gtest/gtest.h>

#include <limits>

#include "capture/facility.hpp"
#include "capture/screen_capture.hpp"
#include "must.hpp"
#include "session.hpp"
#include "test_child.hpp"
#include "util/base64.hpp"

namespace trovik::capture {
namespace {

// Captures an X server that shows four coloured quadrants and compares single pixels exactly. The
// fixture starts the display and the painting program once for its whole suite, since its tests
// only read the screen. The last test stands outside the fixture: it starts a server of its own
// without extensions and points DISPLAY at it. Many of the sampled points lie right beside the
// quadrant borders, where a shift of one pixel changes the colour.
struct Rgb {
  int r, g, b;
};
// What screen-pattern paints, quadrant by quadrant.
constexpr Rgb kQuadrants[4] = {{220, 30, 30}, {30, 200, 60}, {40, 60, 220}, {250, 250, 250}};

// Does no bounds check, so x and y must lie inside the image. Rows are taken as packed, width * 4
// bytes apart.
Rgb pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.rgba.data() + (std::size_t{y} * image.width + x) * 4;
  return {p[0], p[1], p[2]};
}

void expect_colour(const Image& image, std::uint32_t x, std::uint32_t y, Rgb want, const char* what) {
  Rgb got = pixel(image, x, y);
  EXPECT_EQ(got.r, want.r) << what << " at " << x << "," << y;
  EXPECT_EQ(got.g, want.g) << what << " at " << x << "," << y;
  EXPECT_EQ(got.b, want.b) << what << " at " << x << "," << y;
}

class X11Capture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    trovik::testing::own_display();  // 1024 x 768
    pattern_ = new trovik::testing::TestChild({FAKES_BIN_DIR "/screen-pattern"});
    // Holds the tests back until the painter reports. If no line comes within the ten-second
    // default, line() gives "" and the comparison fails.
    ASSERT_EQ(pattern_->line(), "ready");
  }
  // Deleting the child kills the painter and waits for its process.
  static void TearDownTestSuite() { delete pattern_; }
  static trovik::testing::TestChild* pattern_;
};
trovik::testing::TestChild* X11Capture::pattern_ = nullptr;

TEST_F(X11Capture, WholeDisplayThroughSharedMemory) {
  DisplayInfo display = must(screen_for_point(10, 10));
  EXPECT_EQ(display.width, 1024u);
  EXPECT_EQ(display.height, 768u);
  Image image = must(capture_display(display));
  // The pixels would look the same through the slower GetImage path, so the method itself is
  // checked.
  EXPECT_EQ(last_x11_method(), "MIT-SHM");
  ASSERT_EQ(image.width, 1024u);
  ASSERT_EQ(image.height, 768u);
  // The first four points are quadrant centres: 1024 / 4 = 256 and 768 / 4 = 192, then three
  // quarters of each side.
  expect_colour(image, 256, 192, kQuadrants[0], "top left");
  expect_colour(image, 768, 192, kQuadrants[1], "top right");
  expect_colour(image, 256, 576, kQuadrants[2], "bottom left");
  expect_colour(image, 768, 576, kQuadrants[3], "bottom right");
  expect_colour(image, 511, 383, kQuadrants[0], "last pixel of the first quadrant");
  expect_colour(image, 512, 384, kQuadrants[3], "first pixel of the last quadrant");
  EXPECT_EQ(image.rgba[3], 255);
}

TEST_F(X11Capture, RegionAcrossTheMiddleCutAtTheEdge) {
  // Centred on the middle of the screen: one pixel of each quadrant per corner.
  Image image = must(capture_screen_region(502, 374, 20, 20));
  ASSERT_EQ(image.width, 20u);
  ASSERT_EQ(image.height, 20u);
  expect_colour(image, 0, 0, kQuadrants[0], "top left");
  expect_colour(image, 19, 0, kQuadrants[1], "top right");
  expect_colour(image, 0, 19, kQuadrants[2], "bottom left");
  expect_colour(image, 19, 19, kQuadrants[3], "bottom right");
  // Past the bottom right corner: only the part on the display.
  Image corner = must(capture_screen_region(1000, 700, 100, 100));
  // 1024 - 1000 leaves 24 columns and 768 - 700 leaves 68 rows.
  EXPECT_EQ(corner.width, 24u);
  EXPECT_EQ(corner.height, 68u);
  expect_colour(corner, 23, 67, kQuadrants[3], "last pixel");
  // Spanning the whole 32-bit range: the display under its centre, whole.
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  Image everything = must(capture_screen_region(kMin, kMin, 0xffffffffu, 0xffffffffu));
  EXPECT_EQ(everything.width, 1024u);
  EXPECT_EQ(everything.height, 768u);
}

TEST_F(X11Capture, AreaOffTheDisplayIsInvalid) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // The cases lie past the bottom right, wholly to the left (-3000 + 100 is still negative), on
  // the display but with no width, and far to the right with a width whose sum does not fit in 32
  // bits.
  for (auto [x, y, w, h] : {std::tuple{5000, 5000, 100u, 100u}, {-3000, 10, 100u, 100u}, {10, 10, 0u, 50u},
                            {kMax - 10, 0, 0xffffffffu, 10u}}) {
    auto image = capture_screen_region(x, y, w, h);
    ASSERT_FALSE(image) << x << "," << y;
    EXPECT_EQ(image.error().message, "Failed to capture region: Area size is invalid");
  }
}

TEST_F(X11Capture, PngDataUrlsOfAreaAndDisplay) {
  // The prefix "data:image/png;base64," is 22 characters long. The area is a 560 pixel square
  // centred on the given point, so it starts at 512 - 280 = 232 and 384 - 280 = 104.
  auto area = decode_image(*util::base64_decode(must(capture_window_or_area(0, 512, 384)).substr(22)));
  EXPECT_EQ(area.width, 560u);
  EXPECT_EQ(area.height, 560u);
  expect_colour(area, 10, 10, kQuadrants[0], "area top left");
  // Pixel 549 of the area is 781, 653 on the screen, right of and below the middle.
  expect_colour(area, 549, 549, kQuadrants[3], "area bottom right");
  std::string screen = must(capture_cursor_screen());
  // Stops the test here if the prefix is wrong, before the fixed 22 characters are cut off.
  ASSERT_EQ(screen.rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ(decode_image(*util::base64_decode(screen.substr(22))).width, 1024u);
}

TEST(X11CaptureWithoutExtensions, GetImageOfTheWholeRoot) {
  // Neither shared memory nor RandR: a plain GetImage of the root, which is one display.
  trovik::testing::TestChild xvfb({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-extension", "MIT-SHM",
                                   "-extension", "RANDR", "-screen", "0", "640x480x24"});
  // With -displayfd 1 Xvfb picks a free display number itself and prints it on standard output,
  // which is the pipe the helper reads.
  std::string display = ":" + xvfb.line();
  // Must precede the painter's start, because the child inherits the environment as it is at that
  // moment.
  setenv("DISPLAY", display.c_str(), 1);
  trovik::testing::TestChild pattern({FAKES_BIN_DIR "/screen-pattern"});
  ASSERT_EQ(pattern.line(), "ready");
  auto displays = must(x11_displays());
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_TRUE(displays[0].primary);
  EXPECT_EQ(displays[0].width, 640u);
  Image image = must(capture_display(must(screen_for_point(0, 0))));
  // Shows that the capture fell back once shared memory was missing.
  EXPECT_EQ(last_x11_method(), "GetImage");
  ASSERT_EQ(image.width, 640u);
  ASSERT_EQ(image.height, 480u);
  expect_colour(image, 160, 120, kQuadrants[0], "top left");
  expect_colour(image, 480, 360, kQuadrants[3], "bottom right");
}

}  // namespace
}  // namespace trovik::capture

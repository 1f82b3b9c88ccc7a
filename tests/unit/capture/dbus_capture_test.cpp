// A Wayland session's captures through GNOME Shell's screenshot service and
// the desktop portal, played by fakes on a private session bus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "capture/screen_capture.hpp"
#include "must.hpp"
#include "session.hpp"
#include "test_child.hpp"

namespace trovik::capture {
namespace {

using Palette = std::array<std::array<int, 3>, 4>;
// The fakes' colours (tests/fakes/screen/fake_screenshot_services.py).
const Palette kGnome = {{{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 200}}};
const Palette kPortal = {{{250, 120, 0}, {0, 120, 250}, {120, 0, 120}, {10, 10, 10}}};

class WaylandCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    trovik::testing::own_display();  // XWayland's part: the display layout
    trovik::testing::own_session_bus();
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override { unsetenv("XDG_SESSION_TYPE"); }
  static std::unique_ptr<trovik::testing::TestChild> services(std::vector<std::string> modes) {
    std::vector<std::string> args = {PYTHON3_EXECUTABLE, FAKES_DIR "/screen/fake_screenshot_services.py", "1024", "768"};
    args.insert(args.end(), modes.begin(), modes.end());
    auto child = std::make_unique<trovik::testing::TestChild>(args);
    EXPECT_EQ(child->line(), "ready");
    return child;
  }
};

TEST_F(WaylandCapture, FirstServiceThatAnswersGivesThePicture) {
  struct Case {
    std::vector<std::string> modes;
    const Palette* want;
  } cases[] = {
      {{"ok", "ok"}, &kGnome},
      {{"refuse", "ok"}, &kPortal},
      {{"absent", "ok"}, &kPortal},
      // Another bus client answering the portal's request first is not listened to.
      {{"absent", "ok", "impostor"}, &kPortal},
  };
  for (const auto& c : cases) {
    auto fake = services(c.modes);
    // Centred on the middle of the desktop: one quadrant in each corner.
    Image image = must(capture_screen_region(502, 374, 20, 20));
    ASSERT_EQ(image.width, 20u);
    ASSERT_EQ(image.height, 20u);
    const std::pair<int, int> corners[4] = {{0, 0}, {19, 0}, {0, 19}, {19, 19}};
    for (int q = 0; q < 4; ++q) {
      const std::uint8_t* p = image.rgba.data() + (corners[q].second * 20 + corners[q].first) * 4;
      EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (*c.want)[q]) << c.modes[0] << "/" << c.modes[1] << " q" << q;
    }
  }
}

TEST_F(WaylandCapture, NoServiceAnswersNamesEachReason) {
  auto fake = services({"refuse", "refuse"});
  auto image = capture_display(must(screen_for_point(0, 0)));
  ASSERT_FALSE(image);
  const std::string& text = image.error().message;
  EXPECT_EQ(text.rfind("Failed to capture screen: GNOME Shell screenshot: refused; desktop portal screenshot: "
                       "refused; wlroots screen copy: ",
                       0),
            0u)
      << text;
}

}  // namespace
}  // namespace trovik::capture

// Capture through the wlroots screen-copy protocol, under a headless sway.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "capture/screen_capture.hpp"
#include "must.hpp"
#include "session.hpp"
#include "test_child.hpp"

namespace trovik::capture {
namespace {

// Runs a headless sway in a temporary runtime folder and checks that captures return the plain
// background it was told to paint; the colour here is the config's #1e50c8 in decimal. The fixture
// writes the config, starts the compositor as a child process, waits for its socket and then
// points this process's environment at it. Each test gets its own compositor, which is killed at
// teardown.
constexpr std::array<int, 3> kBackground = {30, 80, 200};

class WlrootsCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/sway", X_OK) != 0) GTEST_SKIP() << "sway is not installed";
    runtime_ = trovik::testing::temp_dir();
    std::ofstream(runtime_ + "/config") << "output * bg #1e50c8 solid_color\noutput HEADLESS-1 resolution 800x600\n";
    // With -i the child sees just the variables listed here, so the session running the tests
    // cannot influence it.
    std::vector<std::string> args = {"env", "-i", "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtime_,
                                     "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"};
    // sway will not run as root; as root the test hands it to nobody.
    if (::getuid() == 0) {
      std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
      // The compositor creates its socket in this folder, so the user it runs as has to own it.
      if (::chown(runtime_.c_str(), 65534, 65534) != 0 || ::chown((runtime_ + "/config").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot hand the runtime folder to nobody";
      // Has to be added before sway: env runs setpriv, which changes the user and then runs the
      // rest of the list.
      args.insert(args.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    args.insert(args.end(), {"sway", "-c", runtime_ + "/config"});
    sway_ = std::make_unique<trovik::testing::TestChild>(args);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The socket file is the sign that sway is up; the deadline keeps a failed start from hanging
    // the test.
    while (!std::filesystem::exists(runtime_ + "/wayland-1") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(runtime_ + "/wayland-1")) << "sway did not start";
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("WAYLAND_DISPLAY", "wayland-1", 1);
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    // Neither an X server nor a session bus: only the compositor can answer.
    unsetenv("DISPLAY");
    // With the variable unset, a bus library may look for a default bus; an address where nothing
    // listens makes the connection fail.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime_ + "/no-bus").c_str(), 1);
  }
  // After a skipped setup the pointer can still be null, and the reset then does nothing.
  void TearDown() override { sway_.reset(); }

  std::string runtime_;
  std::unique_ptr<trovik::testing::TestChild> sway_;
};

std::array<int, 3> at(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.rgba.data() + (std::size_t{y} * image.width + x) * 4;
  return {p[0], p[1], p[2]};
}

TEST_F(WlrootsCapture, OutputsAndTheirPixels) {
  auto displays = must(enumerate_displays());
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].x, 0);
  EXPECT_EQ(displays[0].width, 800u);
  EXPECT_EQ(displays[0].height, 600u);
  EXPECT_FLOAT_EQ(displays[0].scale, 1.0f);

  // The background is drawn by a helper of sway's a moment after start.
  Image whole;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    whole = must(capture_display(must(screen_for_point(10, 10))));
    // Earlier captures may succeed and still show another colour, so the loop waits for the
    // picture and not just for a result.
    if (at(whole, 400, 300) == kBackground) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(whole.width, 800u);
  ASSERT_EQ(whole.height, 600u);
  EXPECT_EQ(at(whole, 400, 300), kBackground);
  EXPECT_EQ(at(whole, 0, 0), kBackground);
  EXPECT_EQ(at(whole, 799, 599), kBackground);

  Image part = must(capture_screen_region(700, 500, 300, 300));
  // Only 800 - 700 = 100 columns and 600 - 500 = 100 rows of the requested 300 lie on the output.
  EXPECT_EQ(part.width, 100u);
  EXPECT_EQ(part.height, 100u);
  EXPECT_EQ(at(part, 99, 99), kBackground);
}

}  // namespace
}  // namespace trovik::capture

// Screen and window mentions on a real X server with a window manager, so
// the focused window can be read.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backend_fixture.hpp"
#include "capture/screen_capture.hpp"
#include "commands/mentions/mentions.hpp"
#include "runtime/runtime.hpp"
#include "session.hpp"

namespace trovik::mentions {
namespace {

using nlohmann::json;

// Width and height from the IHDR chunk of a PNG data URL.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& url) {
  const std::string prefix = "data:image/png;base64,";
  if (url.rfind(prefix, 0) != 0) return {0, 0};
  std::string b64 = url.substr(prefix.size(), 32), bytes;
  auto value = [](char c) -> int {
    const std::string t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    return static_cast<int>(t.find(c));
  };
  for (std::size_t i = 0; i + 3 < b64.size(); i += 4) {
    unsigned v = (value(b64[i]) << 18) | (value(b64[i + 1]) << 12) | (value(b64[i + 2]) << 6) | value(b64[i + 3]);
    bytes += static_cast<char>(v >> 16);
    bytes += static_cast<char>((v >> 8) & 255);
    bytes += static_cast<char>(v & 255);
  }
  auto be32 = [&](std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<unsigned char>(bytes[at + 1]) << 16) | (static_cast<unsigned char>(bytes[at + 2]) << 8) |
           static_cast<unsigned char>(bytes[at + 3]);
  };
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  return {be32(16), be32(20)};
}

class Capture : public trovik::testing::BackendFixture {
 protected:
  static void SetUpTestSuite() {
    trovik::testing::own_display();
    wm_ = ::fork();
    if (wm_ == 0) {
      ::execlp("openbox", "openbox", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    gtk_init_check(nullptr, nullptr);
    runtime::set_gui_thread();
  }
  static void TearDownTestSuite() {
    ::kill(wm_, SIGTERM);
    ::waitpid(wm_, nullptr, 0);
  }
  json resolve(const MentionRequest& r) {
    return json::parse(outcome([&] { return dispatch::record_json(resolve_mention(*state_, r)).dump(); }));
  }
  static pid_t wm_;
};
pid_t Capture::wm_ = -1;

TEST_F(Capture, ScreenIsTheWholeDisplayUnderThePointer) {
  auto answer = resolve({"screen", std::nullopt, std::nullopt, std::nullopt, 0});
  EXPECT_EQ(answer["label"], "Screen");
  EXPECT_TRUE(answer["text"].is_null());
  EXPECT_EQ(png_size(answer["image_data_url"].get<std::string>()), std::make_pair(1024u, 768u));
}

TEST_F(Capture, WindowNamesTheFocusedWindowAndCapturesAroundThePoint) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Mention Target");
  gtk_widget_show_all(window);
  gtk_window_present(window ? GTK_WINDOW(window) : nullptr);
  bool focused = trovik::testing::pump_until([] {
    return capture::active_window_info().title == "Mention Target";
  }, std::chrono::seconds(10));
  ASSERT_TRUE(focused);
  // The test binary's name, as /proc/<pid>/comm holds it (15 bytes at most).
  std::string comm = capture::active_window_info().process;
  EXPECT_FALSE(comm.empty());
  std::string label = comm + " - Mention Target";
  struct Case {
    const char* name;
    std::optional<std::int32_t> x, y;
    std::pair<std::uint32_t, std::uint32_t> size;
  };
  const Case cases[] = {
      {"centre", 500, 400, {560, 560}},
      {"corner keeps the part on screen", 0, 0, {280, 280}},
      {"far off screen", -2000, -2000, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = resolve({"window", c.x, c.y, std::nullopt, 0});
    EXPECT_EQ(answer["label"], label);
    EXPECT_EQ(answer["text"], "[WINDOW - " + label + "]\n(no readable accessible content; see the screenshot)\n");
    if (c.size.first == 0) EXPECT_TRUE(answer["image_data_url"].is_null());
    else EXPECT_EQ(png_size(answer["image_data_url"].get<std::string>()), c.size);
  }
  // With y missing the pointer gives both coordinates: here the middle of
  // the screen, so the whole area fits (x alone, 0, would cut it to 280).
  ASSERT_EQ(::system("xdotool mousemove 500 400"), 0);
  auto centred = resolve({"window", 0, std::nullopt, std::nullopt, 0});
  EXPECT_EQ(png_size(centred["image_data_url"].get<std::string>()), std::make_pair(560u, 560u));
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace trovik::mentions

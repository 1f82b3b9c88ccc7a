// Screenshots for the model and the screen actions of a step, on a real X
// server showing a test window with a known picture.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdlib>

#include "agent/drive/gui_step.hpp"
#include "agent/run_registry.hpp"
#include "agent/screen/model_screenshot.hpp"
#include "capture/encode.hpp"
#include "session.hpp"
#include "test_child.hpp"
#include "util/base64.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;
using trovik::testing::TestChild;

// A decoded picture as tightly packed RGB rows, top row first. Reading a pixel does no bounds
// check, so the coordinates must lie inside a picture that was really decoded.
struct Decoded {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  std::array<int, 3> at(int x, int y) const {
    // The row is widened to size_t first, so the whole offset is computed in that type and not in
    // int.
    const unsigned char* p = rgb.data() + (std::size_t(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
  }
};

// With libjpeg-turbo itself, not our decoder.
Decoded decode_jpeg_url(const std::string& url) {
  const std::string prefix = "data:image/jpeg;base64,";
  EXPECT_EQ(url.rfind(prefix, 0), 0u);
  // Invalid base64 becomes an empty file; the header read then fails and the result has no pixels.
  std::string file = util::base64_decode(url.substr(prefix.size())).value_or("");
  Decoded d;
  tjhandle tj = tjInitDecompress();
  int sub, cs;
  auto* data = reinterpret_cast<const unsigned char*>(file.data());
  // TurboJPEG returns 0 on success. The header has to be read first because it gives the size of
  // the buffer.
  if (tjDecompressHeader3(tj, data, file.size(), &d.width, &d.height, &sub, &cs) == 0) {
    d.rgb.resize(std::size_t(d.width) * d.height * 3);
    // A pitch of 0 means rows without padding, which is the layout the pixel lookup relies on.
    tjDecompress2(tj, data, file.size(), d.rgb.data(), d.width, 0, d.height, TJPF_RGB, 0);
  }
  tjDestroy(tj);
  return d;
}

// JPEG is lossy, so each channel may be off by up to 12.
bool close_to(std::array<int, 3> a, std::array<int, 3> b) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(a[k] - b[k]) > 12) return false;
  return true;
}

// screen-pattern's still picture, quadrant by quadrant.
constexpr std::array<std::array<int, 3>, 4> kQuadrants = {{{220, 30, 30}, {30, 200, 60}, {40, 60, 220}, {250, 250, 250}}};

// Samples the middle of each quadrant, away from the edges where JPEG mixes neighbouring colours.
// For 1024 x 768 these are x 256 and 768, y 192 and 576. The remainder of q picks the column and
// the quotient the row, so q = 2 is bottom left.
bool shows_quadrants(const Decoded& d) {
  const int xs[2] = {d.width / 4, 3 * d.width / 4}, ys[2] = {d.height / 4, 3 * d.height / 4};
  for (int q = 0; q < 4; ++q)
    if (!close_to(d.at(xs[q % 2], ys[q / 2]), kQuadrants[q])) return false;
  return true;
}

// Builds the same four-colour picture in memory as RGBA, so the thumbnail test needs no display.
// The buffer starts at 255, which leaves every pixel opaque.
capture::Image quadrant_image(std::uint32_t w, std::uint32_t h) {
  capture::Image image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Right half adds 1 and lower half adds 2: in a 640 x 400 image, the pixel (400, 100) gives
      // index 1, the green quadrant.
      const auto& c = kQuadrants[(x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0)];
      auto* p = image.rgba.data() + (std::size_t{y} * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(c[0]);
      p[1] = static_cast<std::uint8_t>(c[1]);
      p[2] = static_cast<std::uint8_t>(c[2]);
    }
  return image;
}

// Two thumbnails differ when their lengths do, or when at least three bytes are each off by more
// than 8. Two bytes may change a lot, and many may change by 8, without counting.
TEST(ScreensDiffer, SmallNoiseIsNoChange) {
  Thumbnail base(1536, 100);
  auto with = [&](std::initializer_list<std::pair<std::size_t, int>> edits) {
    Thumbnail t = base;
    // The base value of 100 leaves room for the deltas used: 100 + 150 and 100 - 100 both stay
    // within a byte.
    for (auto [at, delta] : edits) t[at] = static_cast<std::uint8_t>(t[at] + delta);
    return t;
  };
  struct Case {
    const char* what;
    Thumbnail other;
    bool differ;
  } cases[] = {
      {"identical", base, false},
      {"two bytes by 200", with({{0, 150}, {700, -100}}), false},
      {"three bytes by 9", with({{1, 9}, {2, -9}, {1535, 9}}), true},
      {"many bytes by 8", with({{1, 8}, {2, -8}, {3, 8}, {4, 8}, {900, -8}}), false},
      {"three bytes, one by 8", with({{1, 9}, {2, 9}, {3, 8}}), false},
      {"other length", Thumbnail(1535, 100), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(screens_differ(base, c.other), c.differ) << c.what;
    // Swapped arguments must give the same answer, also when the lengths differ.
    EXPECT_EQ(screens_differ(c.other, base), c.differ) << c.what;
  }
}

TEST(ScreenThumbnail, GreyQuadrantsFromPngAndJpeg) {
  capture::Image image = quadrant_image(640, 400);
  // Luma 0.2126 R + 0.7152 G + 0.0722 B of each quadrant colour.
  const int grey[4] = {70, 153, 67, 250};
  for (const std::string& url : {capture::encode_png_data_url(image), capture::encode_jpeg_data_url(image, 1280, 68)}) {
    auto thumb = screen_thumbnail(url);
    ASSERT_TRUE(thumb) << url.substr(0, 20);
    ASSERT_EQ(thumb->size(), 48u * 32);
    // The thumbnail is 48 wide and 32 high, so its quadrants meet at column 24 and row 16. These
    // points lie well inside them, clear of cells that blend two colours.
    const int xs[2] = {10, 37}, ys[2] = {7, 24};
    // Rows are stored one after another: q = 2 reads row 24, column 10, which is byte 24 * 48 + 10
    // = 1162.
    for (int q = 0; q < 4; ++q) EXPECT_NEAR((*thumb)[ys[q / 2] * 48 + xs[q % 2]], grey[q], 3) << url.substr(0, 20) << q;
  }
  // A missing comma, invalid base64, another image type and an empty payload each give no
  // thumbnail at all, rather than a blank one that could be compared.
  for (const char* bad : {"no comma at all", "data:image/png;base64,@@@@", "data:image/gif;base64,R0lGODlhAQABAAAAACw=",
                          "data:image/png;base64,"})
    EXPECT_FALSE(screen_thumbnail(bad)) << bad;
}

TEST(ScreenshotDataUrl, OnlyPngAndJpegBecomeImageParts) {
  EXPECT_EQ(screenshot_data_url("data:image/png;base64,AAAA"),
            (json{{"inlineData", {{"mimeType", "image/png"}, {"data", "AAAA"}}}}));
  EXPECT_EQ(screenshot_data_url("data:image/jpeg;base64,/9j/"),
            (json{{"inlineData", {{"mimeType", "image/jpeg"}, {"data", "/9j/"}}}}));
  // The prefix must match exactly: "image/jpg", a missing "data:" and a missing ";base64" are all
  // refused.
  for (const char* other : {"data:image/gif;base64,R0lG", "data:image/jpg;base64,/9j/", "image/png;base64,AAAA", "",
                            "data:image/png,AAAA"})
    EXPECT_FALSE(screenshot_data_url(other)) << other;
  json parts = json::array();
  // An unusable or absent picture must not leave its caption behind, so the list stays empty. A
  // usable one adds caption and picture together.
  append_screenshot_parts(parts, std::string("data:image/gif;base64,R0lG"));
  append_screenshot_parts(parts, std::nullopt);
  EXPECT_TRUE(parts.empty());
  append_screenshot_parts(parts, std::string("data:image/jpeg;base64,/9j/"));
  EXPECT_EQ(parts, json::parse(R"([{"text":"Screenshot after the action:"},
    {"inlineData":{"mimeType":"image/jpeg","data":"/9j/"}}])"));
}

// The settle time has three meanings: a positive value is how long the screen may take to come to
// rest, 0 asks for a picture at once, and no value means the tool gets none. "wait" is therefore
// no GUI tool but still has a settle time. Names are matched by exact case.
TEST(GuiTools, ClassesAndSettleTimes) {
  struct Case {
    const char* name;
    bool gui;
    std::optional<std::uint32_t> settle;
  } cases[] = {
      {"click", true, 1500},        {"double_click", true, 1500}, {"scroll", true, 1500},
      {"type_text", true, 1500},    {"press_key", true, 1500},    {"set_value", true, 1500},
      {"click_element", true, 1500}, {"open_url", true, 4000},    {"open_app", true, 4000},
      {"focus_window", true, 4000}, {"wait", false, 0},           {"capture_screen", false, std::nullopt},
      {"read_file", false, std::nullopt}, {"Click", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_gui_tool(c.name), c.gui) << c.name;
    EXPECT_EQ(gui_settle_delay(c.name), c.settle) << c.name;
  }
}

class OnScreen : public ::testing::Test {
 protected:
  // The display is prepared once for the whole suite, before any test starts a window on it.
  static void SetUpTestSuite() { trovik::testing::own_display(); }  // 1024 x 768
  static constexpr ScreenGeometry kWholeScreen{0, 0, 1024, 768};
};

TEST_F(OnScreen, ModelScreenshotIsTheDisplayUnderThePointerAsJpeg) {
  TestChild pattern({FAKES_BIN_DIR "/screen-pattern"});
  // The child prints this line when it is up; capturing earlier could miss its window.
  ASSERT_EQ(pattern.line(), "ready");
  auto shot = take_model_screenshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->geometry, kWholeScreen);
  Decoded d = decode_jpeg_url(shot->data_url);
  EXPECT_EQ(d.width, 1024);  // not larger than 1280: kept as it is
  EXPECT_EQ(d.height, 768);
  EXPECT_TRUE(shows_quadrants(d));
}

// The window moves for 500 ms and then rests, well inside the settle time of 1500 ms. The capture
// has to outlast the movement and return the resting picture.
TEST_F(OnScreen, AfterActionWaitsUntilTwoFramesMatch) {
  TestChild moving({FAKES_BIN_DIR "/screen-pattern", "500"});
  ASSERT_EQ(moving.line(), "ready");
  const auto start = std::chrono::steady_clock::now();
  std::optional<ScreenGeometry> slot;
  auto image = capture_after_action(1500, slot);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(image);
  EXPECT_EQ(slot, kWholeScreen);
  // Blocks moved for 500 ms; the frame kept is the still picture after them.
  EXPECT_GE(took, std::chrono::milliseconds(500));
  EXPECT_TRUE(shows_quadrants(decode_jpeg_url(*image)));
}

// When no two frames match, the capture still returns a picture once the settle time is used up,
// instead of failing. The moving blocks keep that picture from matching the quadrants.
TEST_F(OnScreen, AfterActionOnAScreenThatNeverRestsEndsAtTheSettleTime) {
  TestChild moving({FAKES_BIN_DIR "/screen-pattern", "forever"});
  ASSERT_EQ(moving.line(), "ready");
  const auto start = std::chrono::steady_clock::now();
  std::optional<ScreenGeometry> slot;
  auto image = capture_after_action(1500, slot);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(image);
  // Set 200 ms below the settle time, so the check does not depend on exact timing.
  EXPECT_GE(took, std::chrono::milliseconds(1300));
  EXPECT_FALSE(shows_quadrants(decode_jpeg_url(*image)));
}

// With no settle time there is no second frame to wait for. The limit of one second is only an
// upper bound for a single capture.
TEST_F(OnScreen, AfterActionWithSettleZeroIsOneImmediateFrame) {
  std::optional<ScreenGeometry> slot;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(capture_after_action(0, slot));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(slot, kWholeScreen);
}

TEST_F(OnScreen, AfterActionCancelledBetweenFramesGivesNothing) {
  TestChild moving({FAKES_BIN_DIR "/screen-pattern", "forever"});
  ASSERT_EQ(moving.line(), "ready");
  // A recognisable value is put in first, to show that a cancelled capture leaves the caller's
  // geometry alone.
  std::optional<ScreenGeometry> slot = ScreenGeometry{7, 7, 7, 7};
  int checks = 0;
  // The callback is asked repeatedly during the capture. It says yes on the third call, and the
  // count of exactly 3 shows that it is not asked again after that.
  EXPECT_FALSE(capture_after_action(1500, slot, [&] { return ++checks == 3; }));
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(slot, (ScreenGeometry{7, 7, 7, 7}));
}

TEST(AfterAction, ALaterFailingFrameLosesTheEarlierOne) {
  // An X server of its own, ended between the first and the second frame.
  TestChild xvfb({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
  // Xvfb writes the display number it chose to descriptor 1, the child's output, so reading the
  // line also waits until the server has one.
  std::string display = ":" + xvfb.line();
  const char* before = std::getenv("DISPLAY");
  // Copied before DISPLAY is changed, since the pointer from getenv may not survive setenv.
  std::string saved = before ? before : "";
  setenv("DISPLAY", display.c_str(), 1);
  std::optional<ScreenGeometry> slot = ScreenGeometry{1, 2, 3, 4};
  int checks = 0;
  auto image = capture_after_action(1500, slot, [&] {
    // By the second check the first frame has been taken, so stopping the server here makes the
    // next capture fail.
    if (++checks == 2) {
      xvfb.stop();
      // Tests running beside this one can take the freed display number at once.
      setenv("DISPLAY", "", 1);
    }
    return false;
  });
  setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(checks, 2);
  EXPECT_FALSE(image);
  // The geometry of the first, successful frame is not handed out either: picture and geometry are
  // given together or not at all.
  EXPECT_EQ(slot, (ScreenGeometry{1, 2, 3, 4}));
}

// One model reply's calls through the batch, each as if its tool had run
// and given `outcomes[i]`; returns the outcomes as they go to the model, or
// the skip response in their value.
struct ReplyRun {
  std::vector<ToolOutcome> outcomes;
  // The waits the batch asked for, recorded in place of sleeping.
  std::vector<std::chrono::milliseconds> pauses;
  // The batch stores the geometry of its latest screenshot here.
  RunToolState run;
};

// Drives the batch as a caller would: ask whether a call is skipped, then before, the tool, and
// after. There must be one outcome per call, also for calls that end up skipped. An empty executed
// list means that every tool ran; otherwise false marks a call refused before it ran.
ReplyRun run_reply(const std::vector<std::pair<std::string, json>>& calls, std::vector<ToolOutcome> outcomes,
                   std::vector<bool> executed = {}) {
  ReplyRun r;
  const std::string source = "main";
  // The batch sees all calls at the start, which lets it tell whether more actions follow the
  // current one.
  GuiBatch batch(calls);
  Sleeper sleep = [&](std::chrono::milliseconds d) { r.pauses.push_back(d); };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (auto skip = batch.skipped(i)) {
      // A skipped call goes through neither before nor after, but it still takes its place in the
      // list, so results line up with the calls.
      r.outcomes.push_back({"skipped", std::nullopt, (*skip)["functionResponse"]["response"]});
      continue;
    }
    EXPECT_TRUE(batch.before(i, nullptr, source, sleep));
    // A copy, because after changes the outcome in place by adding the picture and the notes to
    // the model.
    ToolOutcome o = outcomes[i];
    batch.after(i, o, executed.empty() || executed[i], r.run, source, sleep);
    r.outcomes.push_back(std::move(o));
  }
  return r;
}

ToolOutcome ok(const char* text = "ok") { return outcome_result(text); }
ToolOutcome failed(const char* text = "no such thing") { return outcome_error(text); }

TEST_F(OnScreen, BatchedActionsShareTheLastScreenshot) {
  TestChild pattern({FAKES_BIN_DIR "/screen-pattern"});
  ASSERT_EQ(pattern.line(), "ready");
  register_run("main");
  auto r = run_reply({{"click", {}}, {"type_text", {}}, {"press_key", {}}}, {ok(), ok(), ok()});
  unregister_run("main");
  for (int i : {0, 1}) {
    EXPECT_FALSE(r.outcomes[i].image) << i;
    EXPECT_TRUE(r.outcomes[i].value.contains("batched")) << i;
    EXPECT_FALSE(r.outcomes[i].value.contains("verification")) << i;
  }
  // Three actions make two pauses of 150 ms, one between each pair of neighbours; nothing else
  // passed through the sleeper.
  EXPECT_EQ(r.pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(150),
                                                              std::chrono::milliseconds(150)}));
  ASSERT_TRUE(r.outcomes[2].image);
  EXPECT_TRUE(shows_quadrants(decode_jpeg_url(*r.outcomes[2].image)));
  EXPECT_TRUE(r.outcomes[2].value.contains("verification"));
  EXPECT_FALSE(r.outcomes[2].value.contains("batched"));
  // The coordinates of the next step refer to the picture just sent, so its geometry is kept with
  // the run.
  EXPECT_EQ(r.run.screen_geometry, kWholeScreen);
  EXPECT_EQ(r.outcomes[2].value["result"], "ok");
}

// Each case is one reply, with the treatment expected for every call in it. A failure with calls
// still to come is shown at once, because those calls are skipped and no later picture would show
// it. A failure in the last call is reported without a picture, and a refused action never touched
// the screen.
TEST_F(OnScreen, BatchRules) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, json>> calls;
    std::vector<ToolOutcome> outcomes;
    std::vector<bool> executed;
    // Per call: "image+verification", "batched", "image", "skipped:<reason start>", "plain".
    std::vector<std::string> want;
  } cases[] = {
      {"a window change voids the coordinates after it",
       {{"focus_window", {}}, {"click", {}}},
       {ok(), ok()},
       {},
       {"batched", "skipped:a window was opened or switched earlier in this turn"}},
      {"a window change lets keys through",
       {{"open_app", {}}, {"type_text", {}}},
       {ok(), ok()},
       {},
       {"batched", "image+verification"}},
      {"a failed action shows its screen at once and stops the batch",
       {{"click", {}}, {"type_text", {}}},
       {failed(), ok()},
       {},
       {"image", "skipped:an earlier action in this same turn failed"}},
      {"a refused action stops the batch without a picture",
       {{"click", {}}, {"press_key", {}}},
       {failed("refused"), ok()},
       {false, true},
       {"plain", "skipped:an earlier action in this same turn failed"}},
      {"a tool that is no GUI tool does not batch",
       {{"type_text", {}}, {"read_file", {}}},
       {ok(), ok()},
       {},
       {"image+verification", "plain"}},
      {"wait gets its screenshot at once",
       {{"wait", {}}},
       {ok("Waited 1.0s.")},
       {},
       {"image+verification"}},
      {"a last action that failed gets none",
       {{"click", {}}},
       {failed()},
       {},
       {"plain"}},
  };
  register_run("main");
  for (const auto& c : cases) {
    auto r = run_reply(c.calls, c.outcomes, c.executed);
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const ToolOutcome& o = r.outcomes[i];
      const std::string& want = c.want[i];
      std::string where = std::string(c.what) + ", call " + std::to_string(i);
      if (want.rfind("skipped:", 0) == 0) {
        EXPECT_EQ(o.value["skipped"], true) << where;
        // Removes the eight characters of "skipped:", leaving the start of the reason.
        EXPECT_EQ(o.value["error"].get<std::string>().rfind("Not performed: " + want.substr(8), 0), 0u) << where;
        continue;
      }
      // Both "image" and "image+verification" begin this way. For "plain", this check and the two
      // below all expect nothing.
      EXPECT_EQ(o.image.has_value(), want.rfind("image", 0) == 0) << where;
      EXPECT_EQ(o.value.contains("verification"), want == "image+verification") << where;
      EXPECT_EQ(o.value.contains("batched"), want == "batched") << where;
    }
  }
  unregister_run("main");
}

// A picture supplied by the tool itself takes the place of the screenshot. As no capture happens,
// there is no verification note and no geometry is stored for the run.
TEST_F(OnScreen, AnImageTheToolBroughtIsKept) {
  register_run("main");
  ToolOutcome own = ok();
  own.image = "data:image/png;base64,AAAA";
  auto r = run_reply({{"click", {}}}, {own});
  unregister_run("main");
  EXPECT_EQ(r.outcomes[0].image, "data:image/png;base64,AAAA");
  EXPECT_FALSE(r.outcomes[0].value.contains("verification"));
  EXPECT_FALSE(r.run.screen_geometry);
}

}  // namespace
}  // namespace trovik::agent

/*
 * Captures the display under the pointer and turns it into a JPEG data URL, the display's geometry
 * and a grey thumbnail. model_screenshot_task does the work and reports errors as text;
 * take_model_screenshot reduces that to a frame or nothing. capture_after_action builds on the
 * latter, taking frames until two in a row have matching thumbnails or the time budget runs out.
 * The code keeps no state between calls: the geometry leaves through the caller's slot.
 */
#include "agent/screen/model_screenshot.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "capture/screen_capture.hpp"
#include "input/pointer.hpp"
#include "util/base64.hpp"

namespace trovik::agent {
namespace {

constexpr std::uint32_t kModelLongestSide = 1280;
constexpr int kModelQuality = 68;
// The wait before the first frame, capped by the caller's budget, and the pause before each
// further one.
constexpr std::uint32_t kFirstFrameMs = 150, kFrameGapMs = 180;

// Stretches the image to the fixed grid whatever its proportions, so thumbnails of different
// displays can still be compared position by position.
Thumbnail thumbnail_of(const capture::Image& image) {
  capture::Image small = capture::resample(image, kThumbWidth, kThumbHeight);
  Thumbnail out(std::size_t{kThumbWidth} * kThumbHeight);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t* p = small.rgba.data() + i * 4;
    // The weights add up to 1, so the result stays on the 0 to 255 scale. Adding 0.5 makes the
    // cast round instead of cut: white gives 255.5, which min brings back to 255, and black gives
    // 0.5, which becomes 0.
    double luma = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    out[i] = static_cast<std::uint8_t>(std::min(255.0, luma + 0.5));
  }
  return out;
}

}  // namespace

std::variant<ModelScreenshot, std::string> model_screenshot_task() {
  try {
    auto [px, py] = input::get_cursor_position();
    auto display = capture::screen_for_point(px, py);
    if (!display) return display.error().message;
    // Scaled as it is read, and the thumbnail made from the same pixels.
    auto shot = capture::capture_display_fitted(*display, kModelLongestSide);
    if (!shot) return shot.error().message;
    // Uses the size before scaling, so the geometry describes the real display and not the reduced
    // JPEG.
    ScreenGeometry geometry{display->x, display->y, shot->source_width, shot->source_height};
    return ModelScreenshot{capture::encode_jpeg(shot->image, kModelQuality), geometry, thumbnail_of(shot->image)};
  } catch (const std::exception& e) {
    // Exceptions from capture or encoding end up in the same text alternative as ordinary errors,
    // so a caller has one failure path to handle.
    return std::string(e.what());
  }
}

std::optional<ModelScreenshot> take_model_screenshot() {
  try {
    auto result = model_screenshot_task();
    if (auto* shot = std::get_if<ModelScreenshot>(&result)) return std::move(*shot);
  } catch (const std::exception&) {
    // A job that failed abnormally counts as no screenshot.
  }
  return std::nullopt;
}

std::optional<Thumbnail> screen_thumbnail(std::string_view data_url) {
  // Only the part after the first comma is used. The MIME type in front is not checked; whether
  // the bytes are an image is settled by decoding them.
  auto comma = data_url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto bytes = util::base64_decode(data_url.substr(comma + 1));
  if (!bytes) return std::nullopt;
  try {
    return thumbnail_of(capture::decode_image(*bytes));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool screens_differ(const Thumbnail& a, const Thumbnail& b) {
  // Thumbnails of unequal size count as changed, which also keeps the loop below from indexing
  // past the shorter one.
  if (a.size() != b.size()) return true;
  std::size_t changed = 0;
  // The scan stops at the third position that counts. A pair of 100 and 108 does not count, 100
  // and 109 does.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::abs(int{a[i]} - int{b[i]}) > 8 && ++changed >= 3) return true;
  return false;
}

std::optional<nlohmann::json> screenshot_data_url(std::string_view text) {
  for (const char* mime : {"image/png", "image/jpeg"}) {
    std::string prefix = std::string("data:") + mime + ";base64,";
    // substr shortens itself to the text's length, so a text shorter than the prefix just fails to
    // match. The match is case-sensitive, and the payload is passed on without being decoded.
    if (text.substr(0, prefix.size()) == prefix)
      return nlohmann::json{{"inlineData", {{"mimeType", mime}, {"data", std::string(text.substr(prefix.size()))}}}};
  }
  return std::nullopt;
}

std::optional<std::string> capture_after_action(std::uint32_t settle_ms, std::optional<ScreenGeometry>& slot,
                                                const std::function<bool()>& cancelled) {
  using namespace std::chrono;
  auto stop = [&] { return cancelled && cancelled(); };
  // With no time to settle, a single frame is taken at once and `cancelled` is not asked.
  if (settle_ms == 0) {
    auto shot = take_model_screenshot();
    if (!shot) return std::nullopt;
    slot = shot->geometry;
    return std::move(shot->data_url);
  }
  const auto start = steady_clock::now();
  // A budget below 150 ms shortens this first wait: with 100 the sleep is 100 ms, and the loop
  // below then ends before taking a second frame.
  std::this_thread::sleep_for(milliseconds(std::min(settle_ms, kFirstFrameMs)));
  if (stop()) return std::nullopt;
  auto kept = take_model_screenshot();
  if (!kept) return std::nullopt;
  for (;;) {
    auto elapsed = duration_cast<milliseconds>(steady_clock::now() - start).count();
    // Another round starts only if its pause ends before the budget does. Time spent capturing
    // counts as well: with a budget of 600, a frame finished at 400 allows one more pause (580),
    // one finished at 430 does not (610).
    if (elapsed + kFrameGapMs >= settle_ms) break;
    std::this_thread::sleep_for(milliseconds(kFrameGapMs));
    if (stop()) return std::nullopt;
    auto next = take_model_screenshot();
    if (!next) return std::nullopt;
    bool at_rest = !screens_differ(kept->thumbnail, next->thumbnail);
    // The newer frame is kept before the result of the comparison is used, so the caller gets the
    // latest picture whether the screen came to rest or time ran out.
    kept = std::move(next);
    if (at_rest) break;
  }
  slot = kept->geometry;
  // The explicit move matters: a member of a local object is not moved automatically on return,
  // and the long base64 text would be copied.
  return std::move(kept->data_url);
}

}  // namespace trovik::agent

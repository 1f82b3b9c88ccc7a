#pragma once
// Screenshots in the form the model wants: the display under the pointer as
// a JPEG of at most 1280 px on its longer side, with where it lies on the
// desktop, and small grey thumbnails that tell whether the screen changed.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/tool_base/tool_context.hpp"

namespace trovik::agent {

// 48 x 32 grey bytes, rows top to bottom.
using Thumbnail = std::vector<std::uint8_t>;
constexpr std::uint32_t kThumbWidth = 48, kThumbHeight = 32;

struct ModelScreenshot {
  std::string data_url;  // "data:image/jpeg;base64,..."
  ScreenGeometry geometry;
  Thumbnail thumbnail;  // of the same frame
};

// Blocking: the capture's error text on failure.
std::variant<ModelScreenshot, std::string> model_screenshot_task();
// On the blocking pool; any failure is just nothing.
std::optional<ModelScreenshot> take_model_screenshot();

std::optional<Thumbnail> screen_thumbnail(std::string_view data_url);
// Changed when at least 3 positions differ by 9 or more; caret blinks and
// anti-aliasing stay below that.
bool screens_differ(const Thumbnail& a, const Thumbnail& b);

// {"inlineData": {...}} for a PNG or JPEG data URL; nothing for anything else.
std::optional<nlohmann::json> screenshot_data_url(std::string_view text);

// Waits up to `settle_ms` for the screen to come to rest (two consecutive
// thumbnails alike) and gives the last frame taken; on success `slot` takes
// its geometry. Nothing, and `slot` untouched, when any frame fails or
// `cancelled` says so between frames.
std::optional<std::string> capture_after_action(std::uint32_t settle_ms, std::optional<ScreenGeometry>& slot,
                                                const std::function<bool()>& cancelled = nullptr);

}  // namespace trovik::agent

#pragma once
// Pixels of the X screen, as PNG data URLs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trovik::capture {

struct Rect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
};

// The part of `area` that lies on the root window; throws std::runtime_error.
Image capture_area(const Rect& area);
// The monitor holding the point (the whole root when RandR names none).
Rect monitor_at(std::int32_t x, std::int32_t y);
// Throws std::runtime_error with the encoder's text.
std::string encode_png(const Image& image);
std::string png_data_url(const Image& image);
// Standard base64 with padding.
std::string base64_encode(const std::string& bytes);

// The display under the pointer; throws CommandError with
// "Failed to capture screen: ..." or "Failed to encode PNG: ...".
std::string capture_cursor_screen();

struct ActiveWindow {
  std::string process;
  std::string title;
};
// The focused window through xdotool; empty fields when it fails.
ActiveWindow active_window_info();

struct WindowContext {
  std::string text;
  std::optional<std::string> image;
  std::string label;
};
// The focused window's name and the 560 x 560 area centred on the point.
WindowContext window_context_task(std::int64_t window, std::int32_t x, std::int32_t y);

}  // namespace trovik::capture

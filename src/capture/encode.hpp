#pragma once
// Image files in memory and as data URLs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture/image.hpp"

namespace trovik::capture {

// 8-bit RGBA PNG; throws std::runtime_error with the encoder's text.
std::string encode_png(const Image& image);
// "data:image/png;base64,..."; throws "Failed to encode PNG: ...".
std::string encode_png_data_url(const Image& image);
// fit_image to `longest`, alpha dropped, baseline JFIF at `quality` (1..100);
// throws "Failed to encode JPEG: ...".
std::string encode_jpeg_data_url(const Image& image, std::uint32_t longest, int quality);
// The same without scaling.
std::string encode_jpeg(const Image& image, int quality);

// A PNG or JPEG file, told apart by its first bytes; throws std::runtime_error.
Image decode_image(std::string_view bytes);

}  // namespace trovik::capture

/*
 * Writes RGBA images as PNG bytes or a data URL and reads PNG bytes back into RGBA, all in memory
 * through libpng. Callbacks move the data: writing appends to a string, reading advances a cursor
 * over the caller's bytes. The error callback stores libpng's message and jumps back to the setjmp
 * of the running call, which destroys the libpng structs and throws the message as
 * std::runtime_error.
 */
#include <png.h>

#include <cstring>
#include <stdexcept>

#include "capture/encode.hpp"
#include "util/base64.hpp"

namespace trovik::capture {
namespace {

// libpng requires that an error handler does not return, hence the jump; the message is copied out
// first because the exception is built from it.
void on_png_error(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

// `at` stays within the bytes, since on_png_read checks the remainder before it advances; the
// subtraction there therefore cannot wrap.
struct Source {
  std::string_view bytes;
  std::size_t at = 0;
};

void on_png_read(png_structp png, png_bytep data, png_size_t size) {
  auto* src = static_cast<Source*>(png_get_io_ptr(png));
  if (src->bytes.size() - src->at < size) png_error(png, "truncated PNG");
  std::memcpy(data, src->bytes.data() + src->at, size);
  src->at += size;
}

}  // namespace

std::string encode_png(const Image& image) {
  if (image.width == 0 || image.height == 0) throw std::runtime_error("empty image");
  std::string error, out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  if (!png) throw std::runtime_error("out of memory");
  png_infop info = png_create_info_struct(png);
  // setjmp gives 0 on the first pass; a later libpng error lands here again with 1, so one branch
  // cleans up for the steps below.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    throw std::runtime_error(error.empty() ? "out of memory" : error);
  }
  png_set_write_fn(png, &out, on_png_write, nullptr);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);  // speed over size: screenshots are sent at once
  png_write_info(png, info);
  for (std::uint32_t row = 0; row < image.height; ++row)
    png_write_row(png, const_cast<png_bytep>(image.rgba.data() + std::size_t{row} * image.width * 4));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string encode_png_data_url(const Image& image) {
  try {
    return "data:image/png;base64," + util::base64_encode(encode_png(image));
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Failed to encode PNG: ") + e.what());
  }
}

Image decode_png(std::string_view bytes) {
  std::string error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  if (!png) throw std::runtime_error("out of memory");
  png_infop info = png_create_info_struct(png);
  Image image;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    throw std::runtime_error(error.empty() ? "out of memory" : error);
  }
  Source src{bytes};
  png_set_read_fn(png, &src, on_png_read);
  png_read_info(png, info);
  // Whatever the file holds, read it as 8-bit RGBA.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // Fills in opaque alpha only where the expansion produced none; a plain 16-bit grey pixel thus
  // goes from 2 bytes to 1, then 3, then 4.
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  // The row pointers below are spaced width x 4 bytes apart, so a larger row would run past its
  // slot.
  if (png_get_rowbytes(png, info) != std::size_t{image.width} * 4) png_error(png, "unsupported PNG layout");
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = image.rgba.data() + std::size_t{y} * image.width * 4;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

}  // namespace trovik::capture

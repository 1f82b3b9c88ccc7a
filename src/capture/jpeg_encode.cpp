/*
 * Turns RGBA images into base64 JPEG data URLs and reads JPEG or PNG bytes back into RGBA.
 * Encoding can shrink the image first, then compresses it through TurboJPEG and wraps the result
 * as text. Decoding picks a decoder by the leading signature bytes, and both decoders give the
 * same pixel layout. Failures leave as std::runtime_error, and each call owns its own codec
 * handle.
 */
#include <turbojpeg.h>

#include <memory>
#include <stdexcept>

#include "capture/encode.hpp"
#include "util/base64.hpp"

namespace trovik::capture {

// Defined in png_encode.cpp and absent from the header, so the two signatures must be kept in step
// by hand.
Image decode_png(std::string_view bytes);

namespace {

using Handle = std::unique_ptr<void, decltype(&tjDestroy)>;

std::string tj_error(tjhandle h) { return tjGetErrorStr2(h); }

Image decode_jpeg(std::string_view bytes) {
  Handle h(tjInitDecompress(), &tjDestroy);
  if (!h) throw std::runtime_error("cannot start the JPEG decoder");
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  auto size = static_cast<unsigned long>(bytes.size());
  if (tjDecompressHeader3(h.get(), data, size, &width, &height, &subsamp, &colorspace) != 0)
    throw std::runtime_error(tj_error(h.get()));
  Image image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  // A non-zero return also covers warnings, such as data that ends early, where the pixels decoded
  // so far are kept; only a fatal error throws.
  if (tjDecompress2(h.get(), data, size, image.rgba.data(), width, 0, height, TJPF_RGBA, 0) != 0 &&
      tjGetErrorCode(h.get()) == TJERR_FATAL)
    throw std::runtime_error(tj_error(h.get()));
  return image;
}

}  // namespace

std::string encode_jpeg_data_url(const Image& source, std::uint32_t longest, int quality) {
  auto [width, height] = fitted_size(source.width, source.height, longest);
  if (width != source.width || height != source.height) return encode_jpeg(resample(source, width, height), quality);
  return encode_jpeg(source, quality);
}

std::string encode_jpeg(const Image& image, int quality) {
  Handle h(tjInitCompress(), &tjDestroy);
  if (!h) throw std::runtime_error("Failed to encode JPEG: cannot start the encoder");
  if (image.width == 0 || image.height == 0) throw std::runtime_error("Failed to encode JPEG: empty image");
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // RGBX reads the RGBA buffer as it is: the alpha byte is skipped, not blended.
  int rc = tjCompress2(h.get(), image.rgba.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height),
                       TJPF_RGBX, &out, &size, TJSAMP_420, quality, 0);
  // The null pointer made TurboJPEG allocate the output, so it is owned here before rc is checked
  // and is freed on the throw as well.
  std::unique_ptr<unsigned char, decltype(&tjFree)> owned(out, &tjFree);
  if (rc != 0) throw std::runtime_error("Failed to encode JPEG: " + tj_error(h.get()));
  return "data:image/jpeg;base64," + util::base64_encode(std::string_view(reinterpret_cast<char*>(out), size));
}

Image decode_image(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n") return decode_png(bytes);
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xff\xd8\xff") return decode_jpeg(bytes);
  throw std::runtime_error("not a PNG or JPEG file");
}

}  // namespace trovik::capture

// Decodes a JPEG or PNG data URL (read from standard input) with
// libjpeg-turbo or libpng and prints its size and the colours at the given
// points as JSON: jpeg-probe X,Y ...  ->  {"width":..,"height":..,"at":[[r,g,b],..]}
#include <png.h>
#include <turbojpeg.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Six bits per character gather in v, and a byte leaves as soon as eight are waiting. "TWFu" gives
// 19, 22, 5 and 46, which come out as the three bytes "Man".
std::string base64_decode(const std::string& text) {
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : text) {
    int d = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+' ? 62 : c == '/' ? 63 : -1;
    // Skips the line end that standard input may carry and the "=" padding; bits left over at the
    // end are dropped.
    if (d < 0) continue;
    v = (v << 6) | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 255);
    }
  }
  return out;
}

// Only the JPEG prefix is looked at; any other URL goes to libpng, which refuses data that is not
// a PNG.
bool decode(const std::string& url, const std::string& file, int& w, int& h, std::vector<unsigned char>& rgb) {
  if (url.rfind("data:image/jpeg;base64,", 0) == 0) {
    tjhandle t = tjInitDecompress();
    int sub, cs;
    auto* data = reinterpret_cast<const unsigned char*>(file.data());
    if (tjDecompressHeader3(t, data, file.size(), &w, &h, &sub, &cs) != 0) return false;
    rgb.resize(static_cast<std::size_t>(w) * h * 3);
    // A pitch of 0 packs the rows without padding, which the offset in main relies on.
    bool ok = tjDecompress2(t, data, file.size(), rgb.data(), w, 0, h, TJPF_RGB, 0) == 0;
    tjDestroy(t);
    return ok;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
  // Has to be set between the two read calls: PNG_IMAGE_SIZE and the final read both go by it.
  image.format = PNG_FORMAT_RGB;
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

}  // namespace

// Exits with 2 when the input has no comma and with 3 when the picture cannot be decoded.
int main(int argc, char** argv) {
  std::string url((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto comma = url.find(',');
  if (comma == std::string::npos) return 2;
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  if (!decode(url, base64_decode(url.substr(comma + 1)), w, h, rgb)) return 3;
  std::printf("{\"width\":%d,\"height\":%d,\"at\":[", w, h);
  for (int i = 1; i < argc; ++i) {
    int x = 0, y = 0;
    std::sscanf(argv[i], "%d,%d", &x, &y);
    // Three bytes a pixel, row by row: in a picture 100 wide, point 5,2 starts at byte (2 * 100 +
    // 5) * 3 = 615.
    const unsigned char* p = rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
    std::printf("%s[%d,%d,%d]", i > 1 ? "," : "", p[0], p[1], p[2]);
  }
  std::printf("]}\n");
  return 0;
}

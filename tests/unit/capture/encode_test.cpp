// PNG and JPEG data URLs, read back with libpng and libjpeg-turbo.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <variant>

#include "capture/encode.hpp"
#include "util/base64.hpp"

namespace trovik::capture {
namespace {

// Four quadrants in distinct colours; alpha deliberately not opaque.
Image quadrants(std::uint32_t w, std::uint32_t h) {
  const std::uint8_t colours[4][3] = {{220, 30, 30}, {30, 200, 60}, {40, 60, 220}, {250, 250, 250}};
  // Widening w first keeps the product out of 32-bit arithmetic.
  Image image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // The right half adds 1 and the bottom half adds 2, so the colours run top left, top right,
      // bottom left, bottom right. With an odd side the second half is the larger: 37 columns
      // split into 18 and 19.
      const auto* c = colours[(x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0)];
      auto* p = image.rgba.data() + (std::size_t{y} * w + x) * 4;
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 7;
    }
  return image;
}

// Strips the prefix and decodes the rest. Undecodable text becomes an empty string, so the
// caller's next check on the bytes fails too.
std::string payload(const std::string& url, const std::string& prefix) {
  EXPECT_EQ(url.rfind(prefix, 0), 0u) << url.substr(0, 40);
  return util::base64_decode(url.substr(prefix.size())).value_or("");
}

TEST(Base64, StandardAlphabetWithPadding) {
  // The last pair reaches the two symbols that differ in the URL alphabet: the bits of fb ff split
  // into 62, 63 and 60, which are +, / and 8.
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="}};
  for (const auto& c : cases) {
    EXPECT_EQ(util::base64_encode(c.plain), c.encoded);
    EXPECT_EQ(util::base64_decode(c.encoded), std::string(c.plain));
  }
  // In turn: padding cut short, a letter after padding, too few bits for one byte, a foreign
  // character, the URL alphabet, and padding at the front.
  for (const char* bad : {"Zg=", "Zg=a", "Z===", "Zm9v!A==", "-_8=", "=Zm8"}) EXPECT_FALSE(util::base64_decode(bad)) << bad;
}

// Whole groups are read in one step and the rest a character at a time; both
// skip the same characters and stop at the same offset.
TEST(Base64, SkipsAndStopsAtTheSameOffsetsInAndAfterWholeGroups) {
  struct Case {
    const char* text;
    const char* ignore;
    std::variant<std::string, std::size_t> expect;  // the bytes, or where decoding stopped
  } cases[] = {
      {"Zm9v\nYmFy", "\n", "foobar"},
      {"Zm 9v Y g = =", " ", "foob"},
      {"Zg=\n=\n\n", "\n", "f"},
      {"Zm9v\nYmFy", nullptr, std::size_t{4}},
      {"Zm9vYmFy_mFy", nullptr, std::size_t{8}},
      {"Zm9v\xC3\xA9", nullptr, std::size_t{4}},
      {"Zm9vYg", nullptr, std::size_t{6}},     // padding missing
      {"Zm9vYmE", nullptr, std::size_t{7}},
      {"Zh==", nullptr, std::size_t{2}},       // stray bits before the padding
      {"Zm9vYm==", nullptr, std::size_t{6}},
      {"Zm8=Zm8=", nullptr, std::size_t{4}},   // text after the padding
      {"Zm9v=", nullptr, std::size_t{4}},
  };
  // An offset names the first character that cannot be accepted, or the text length when the input
  // ends too early. In "Zh==" the h is 100001: two bits complete the byte and 0001 is left over.
  // That shows only once the padding is reached, so decoding stops at 2 and not at the h.
  for (const auto& c : cases) {
    auto got = util::base64_decode(c.text, c.ignore);
    if (auto* bytes = std::get_if<std::string>(&c.expect))
      EXPECT_EQ(got, *bytes) << c.text;
    else
      EXPECT_EQ(got, std::unexpected(std::get<std::size_t>(c.expect))) << c.text;
  }
}

TEST(PngDataUrl, RoundTripsEveryPixelWithAlpha) {
  Image image = quadrants(37, 21);
  std::string file = payload(encode_png_data_url(image), "data:image/png;base64,");
  Image back = decode_image(file);
  EXPECT_EQ(back.width, 37u);
  EXPECT_EQ(back.height, 21u);
  // Compares alpha as well, so the value 7 has to survive unblended.
  EXPECT_EQ(back.rgba, image.rgba);
}

TEST(JpegDataUrl, BaselineJfifAtTheModelSize) {
  struct Case {
    std::uint32_t w, h, limit, want_w, want_h;
  } cases[] = {{1920, 1080, 1280, 1280, 720}, {1000, 800, 1280, 1000, 800}, {640, 480, 360, 360, 270}};
  // The longest side is brought down to the limit and the other follows: 1080 * 1280 / 1920 = 720.
  // The 1000 by 800 picture is under its limit and keeps its size.
  for (const auto& c : cases) {
    std::string file = payload(encode_jpeg_data_url(quadrants(c.w, c.h), c.limit, 68), "data:image/jpeg;base64,");
    ASSERT_GT(file.size(), 20u);
    EXPECT_EQ(file.substr(0, 4), "\xff\xd8\xff\xe0");
    // Bytes 4 and 5 hold the segment length, so the name starts at 6. The explicit length keeps
    // the closing zero byte in the comparison.
    EXPECT_EQ(file.substr(6, 5), std::string("JFIF\0", 5));
    EXPECT_NE(file.find("\xff\xc0"), std::string::npos) << "baseline frame";
    EXPECT_EQ(file.find("\xff\xc2"), std::string::npos) << "not progressive";

    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    auto* data = reinterpret_cast<const unsigned char*>(file.data());
    // The header is read first because its width and height size the pixel buffer.
    ASSERT_EQ(tjDecompressHeader3(tj, data, file.size(), &w, &h, &sub, &cs), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(w), c.want_w);
    EXPECT_EQ(static_cast<std::uint32_t>(h), c.want_h);
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    ASSERT_EQ(tjDecompress2(tj, data, file.size(), rgb.data(), w, 0, h, TJPF_RGB, 0), 0);
    tjDestroy(tj);
    // The middle of each quadrant keeps its colour; the alpha was dropped, not blended.
    const int want[4][3] = {{220, 30, 30}, {30, 200, 60}, {40, 60, 220}, {250, 250, 250}};
    // Sampling at a quarter and three quarters stays clear of the borders, where scaling and JPEG
    // compression mix neighbouring colours. Blending alpha 7 onto black would turn 220 into about
    // 6, far outside the tolerance of 10.
    const int xs[2] = {w / 4, 3 * w / 4}, ys[2] = {h / 4, 3 * h / 4};
    for (int q = 0; q < 4; ++q) {
      const unsigned char* p = rgb.data() + (std::size_t(ys[q / 2]) * w + xs[q % 2]) * 3;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], want[q][k], 10) << "quadrant " << q << " channel " << k;
    }
  }
}

TEST(JpegDataUrl, QualitySetsTheSize) {
  // Noise-like content so the quantisation shows in the size.
  Image image{256, 256, std::vector<std::uint8_t>(256 * 256 * 4)};
  std::uint32_t seed = 1;
  // A fixed seed gives the same bytes on each run. Unsigned overflow wraps by definition, and the
  // shift takes higher bits because the low bits of such a generator repeat quickly.
  for (auto& b : image.rgba) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  auto low = encode_jpeg_data_url(image, 1280, 20).size(), mid = encode_jpeg_data_url(image, 1280, 68).size(),
       high = encode_jpeg_data_url(image, 1280, 95).size();
  EXPECT_LT(low, mid);
  EXPECT_LT(mid, high);
}

TEST(DecodeImage, RefusesWhatIsNotAPicture) {
  // The last two start with a real PNG or JPEG signature, so a look at the first bytes is not
  // enough to refuse them.
  for (std::string bytes : {std::string(), std::string("GIF89a...."), std::string("\x89PNG\r\n\x1a\n broken"),
                            std::string("\xff\xd8\xff\xe0 broken")})
    EXPECT_THROW(decode_image(bytes), std::runtime_error);
}

}  // namespace
}  // namespace trovik::capture

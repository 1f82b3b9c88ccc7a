/*
 * Pins the arithmetic that turns captured audio into mono float samples: rate conversion, folding
 * of interleaved integer frames into a bounded buffer, and the choice among offered sample
 * formats. The append cases share one buffer, so each expectation there depends on the calls
 * before it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/audio_buffer.hpp"

namespace trovik::audio {
namespace {

TEST(Resample, LengthAndInterpolation) {
  std::vector<float> ramp{0, 1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    std::uint32_t from, to;
    std::vector<float> expected;
  };
  // Output sample i is read at i * from / to. Doubling the rate ends at position 8.5, which has no
  // right neighbour, so the last value 8 is repeated.
  for (const auto& c : std::vector<Case>{
           {48000, 16000, {0, 3, 6}},                   // every third sample
           {16000, 32000, {0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4.5f, 5, 5.5f, 6, 6.5f, 7, 7.5f, 8, 8}},
           {16000, 16000, ramp},                        // same rate: a copy
           {0, 16000, ramp},                            // unknown source rate: a copy
           {16000, 0, {}},
       }) {
    EXPECT_EQ(resample_audio(ramp, c.from, c.to), c.expected) << c.from << " -> " << c.to;
  }
  // 44.1 kHz to 16 kHz: floor(441 / 2.75625) samples.
  EXPECT_EQ(resample_audio(std::vector<float>(441, 0.5f), 44100, 16000).size(), 160u);
}

TEST(AppendFrames, FoldsFramesToTheirMeanAndKeepsTheLimit) {
  AudioBuffer buffer;
  // Scaled by 1/32768 the frames give (0.5 - 0.5) / 2 = 0 and 0.25; the lone 16384 is divided by
  // the one sample present, giving 0.5.
  std::vector<std::int16_t> stereo{16384, -16384, 8192, 8192, 16384};  // the last frame is short
  append_frames(buffer, std::span<const std::int16_t>(stereo), 2, 100);
  EXPECT_EQ(std::vector<float>(buffer.samples.begin(), buffer.samples.end()), (std::vector<float>{0, 0.25f, 0.5f}));

  std::vector<std::uint16_t> unsigned_mono{0, 32768, 65535};
  // Three kept samples plus three new ones exceed the limit of 4, so the two oldest go and 0.5
  // stays in front. Unsigned input is centred on 32768, which maps to 0.
  append_frames(buffer, std::span<const std::uint16_t>(unsigned_mono), 1, 4);
  ASSERT_EQ(buffer.samples.size(), 4u);
  EXPECT_FLOAT_EQ(buffer.samples[0], 0.5f);
  EXPECT_FLOAT_EQ(buffer.samples[1], -1.0f);
  EXPECT_FLOAT_EQ(buffer.samples[2], 0.0f);
  EXPECT_FLOAT_EQ(buffer.samples[3], 32767.0f / 32768.0f);

  std::vector<std::int32_t> wide{1 << 30};
  append_frames(buffer, std::span<const std::int32_t>(wide), 0, 4);  // no channel count: one per frame
  EXPECT_FLOAT_EQ(buffer.samples.back(), 0.5f);
}

TEST(ChooseFormat, PrefersTheStreamFormatsInOrder) {
  auto f = [](SampleFormat format, const char* name) { return FormatName{format, name}; };
  struct Case {
    std::vector<FormatName> offered;
    std::string expected;
  };
  // F32 comes before I16 and I16 before U16, whatever order they are offered in.
  for (const auto& c : std::vector<Case>{
           {{f(SampleFormat::I16, "I16"), f(SampleFormat::F32, "F32")}, "F32"},
           {{f(SampleFormat::U16, "U16"), f(SampleFormat::I32, "I32"), f(SampleFormat::I16, "I16")}, "I16"},
           {{f(SampleFormat::U8, "U8"), f(SampleFormat::U16, "U16")}, "U16"},
           {{f(SampleFormat::F64, "F64"), f(SampleFormat::U8, "U8")}, "F64"},  // none usable: the first offered
       }) {
    EXPECT_EQ(choose_format(c.offered).name, c.expected);
  }
}

}  // namespace
}  // namespace trovik::audio

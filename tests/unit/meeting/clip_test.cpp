// Levels, the voice gate, the gain and the WAV clip a transcription step sends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "meeting/capture_loop.hpp"
#include "meeting/levels.hpp"
#include "meeting/voiced_clip.hpp"

namespace trovik::meeting {
namespace {

std::uint32_t u32_at(const std::string& s, std::size_t at) {
  std::uint32_t v;
  // memcpy avoids an unaligned read. The bytes are taken in host order, which matches WAV's
  // little-endian fields on a little-endian machine.
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
std::uint16_t u16_at(const std::string& s, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}
// Samples start after the 44-byte header and take two bytes each.
std::int16_t sample_at(const std::string& wav, std::size_t i) { return static_cast<std::int16_t>(u16_at(wav, 44 + 2 * i)); }

audio::SharedAudioBuffer buffer_of(std::vector<float> samples, std::uint32_t rate, float noise_floor = 0) {
  auto b = audio::new_audio_buffer();
  b->samples.assign(samples.begin(), samples.end());
  b->sample_rate = rate;
  b->noise_floor = noise_floor;
  return b;
}

TEST(Levels, DecibelScale) {
  struct Case {
    float rms, level;
  };
  // The level is linear in decibels from -60 dB (0) to -12 dB (1): an RMS of 0.01 is -40 dB, hence
  // 20 / 48. Values outside that range are clamped.
  for (auto c : std::vector<Case>{{0, 0}, {1e-6f, 0}, {0.001f, 0}, {0.01f, 20.0f / 48}, {0.251189f, 1}, {1, 1}})
    EXPECT_NEAR(level_from_rms(c.rms), c.level, 1e-4) << c.rms;
}

TEST(Levels, SpeechThresholdFollowsTheNoiseFloor) {
  struct Case {
    float floor, threshold;
  };
  // The threshold is 3.5 times the floor, held between 0.0025 and 0.012: 0.002 gives 0.007, while
  // 0.01 would give 0.035 and is capped. A floor of 0 or below counts as not measured yet and
  // gives 0.012.
  for (auto c : std::vector<Case>{{0, 0.012f}, {-1, 0.012f}, {0.0001f, 0.0025f}, {0.002f, 0.007f}, {0.01f, 0.012f}})
    EXPECT_FLOAT_EQ(speech_threshold(c.floor), c.threshold) << c.floor;
}

TEST(Levels, NoiseFloorDropsAtOnceAndCreepsUp) {
  // 480 samples at 16 kHz are exactly the 30 ms needed for a measurement. The buffer starts with
  // floor 0, so the first measurement is taken over as it is.
  auto b = buffer_of(std::vector<float>(480, 0.1f), 16000);
  track_noise_floor(b);
  EXPECT_NEAR(b->noise_floor, 0.1f, 1e-6);
  EXPECT_NEAR(b->peak, 0.1f, 1e-6);

  b->samples.assign(480, 0.5f);  // louder: the floor rises by 1.5 % only
  track_noise_floor(b);
  EXPECT_NEAR(b->noise_floor, 0.1015f, 1e-6);
  EXPECT_NEAR(b->peak, 0.5f, 1e-6);

  b->samples.assign(480, 0.0f);  // silence: straight down, never to 0
  track_noise_floor(b);
  EXPECT_FLOAT_EQ(b->noise_floor, 0.00001f);

  auto short_buffer = buffer_of(std::vector<float>(100, 0.3f), 16000);  // under 30 ms: nothing changes
  track_noise_floor(short_buffer);
  EXPECT_EQ(short_buffer->noise_floor, 0.0f);
  track_noise_floor(nullptr);
}

TEST(Levels, LevelAndQuietTail) {
  EXPECT_EQ(audio_level(nullptr), 0.0f);
  EXPECT_NEAR(audio_level(buffer_of(std::vector<float>(3200, 0.01f), 16000)), 20.0f / 48, 1e-4);
  // Only the last 0.2 s count.
  std::vector<float> loud_then_quiet(16000, 1.0f);
  loud_then_quiet.resize(16000 + 3200, 0.0f);
  EXPECT_EQ(audio_level(buffer_of(loud_then_quiet, 16000)), 0.0f);

  EXPECT_TRUE(tail_is_quiet(nullptr));
  EXPECT_TRUE(tail_is_quiet(buffer_of(std::vector<float>(4000, 0.5f), 16000)));  // under 0.26 s
  // 4160 samples are exactly 0.26 s, the shortest tail that gets judged; a shorter one counts as
  // quiet however loud it is.
  EXPECT_FALSE(tail_is_quiet(buffer_of(std::vector<float>(4160, 0.5f), 16000)));
  EXPECT_TRUE(tail_is_quiet(buffer_of(std::vector<float>(4160, 0.011f), 16000)));
  // A noisy room raises nothing above 0.012.
  EXPECT_FALSE(tail_is_quiet(buffer_of(std::vector<float>(4160, 0.013f), 16000, 0.01f)));
}

TEST(VoiceGate, CountsVoicedFramesOfThirtyMilliseconds) {
  std::vector<float> samples(480 * 12, 0.0f);
  // Every second frame is made loud, so six of the twelve are voiced.
  for (std::size_t f = 0; f < 12; f += 2) std::fill_n(samples.begin() + f * 480, 480, 0.1f);
  EXPECT_EQ(voiced_frames(samples, 16000, 0.012f), 6u);
  samples.push_back(0.5f);  // a short last frame counts too
  EXPECT_EQ(voiced_frames(samples, 16000, 0.012f), 7u);
  // The 0.1 frames fall below 0.2, leaving just the one-sample frame of 0.5.
  EXPECT_EQ(voiced_frames(samples, 16000, 0.2f), 1u);  // strictly above
  EXPECT_FALSE(enough_voice(11));
  // Twelve frames of 30 ms make 0.36 s of voice the minimum.
  EXPECT_TRUE(enough_voice(12));
}

TEST(VoiceGate, PeakGain) {
  float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> samples;
    float gain;
  };
  // The gain lifts the largest absolute sample to 0.9 but stays between 1 and 12: 0.9 / 0.45 = 2,
  // 0.9 / 0.05 = 18 is capped, and 1.5 is not turned down. Silence and empty input give 1, and a
  // NaN is passed over so that 0.3 still gives 3.
  for (const auto& c : std::vector<Case>{{{0.05f, -0.01f}, 12}, {{-0.45f}, 2}, {{0.88f}, 0.9f / 0.88f},
                                         {{1.5f}, 1}, {{0, 0}, 1}, {{}, 1}, {{nan, 0.3f}, 3}})
    EXPECT_FLOAT_EQ(peak_gain(c.samples), c.gain);
}

TEST(Clip, WavHeaderAndSamples) {
  std::vector<float> samples{0, 0.5f, -0.5f, 1, -1, 2, -2, 0.99999f};
  std::string wav = wav_bytes(samples);
  ASSERT_EQ(wav.size(), 44 + 2 * samples.size());
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own eight bytes, the tag and the size field.
  EXPECT_EQ(u32_at(wav, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32_at(wav, 16), 16u);
  EXPECT_EQ(u16_at(wav, 20), 1);      // PCM
  EXPECT_EQ(u16_at(wav, 22), 1);      // mono
  EXPECT_EQ(u32_at(wav, 24), 16000u);
  // Bytes per second: 16000 samples of 2 bytes.
  EXPECT_EQ(u32_at(wav, 28), 32000u);
  EXPECT_EQ(u16_at(wav, 32), 2);
  EXPECT_EQ(u16_at(wav, 34), 16);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32_at(wav, 40), 2 * samples.size());
  // Samples are clamped to -1..1, multiplied by 32767 and cut towards zero: 0.5 gives 16383.5 and
  // so 16383, and -2 ends at -32767, not -32768.
  std::vector<std::int16_t> expected{0, 16383, -16383, 32767, -32767, 32767, -32767, 32766};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(sample_at(wav, i), expected[i]) << i;
}

TEST(Clip, OnlyAVoicedSideGivesAClipAtSixteenKilohertz) {
  // 0.5 s at 48 kHz of a quiet tone: resampled to 8000 samples and raised.
  std::vector<float> tone(24000);
  // A sine of amplitude 0.05 has an RMS of about 0.035, above the 0.012 threshold, and half a
  // second holds more than the twelve frames required.
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.05f * std::sin(static_cast<float>(i) * 0.05f);
  auto voiced = buffer_of(tone, 48000);
  auto clip = encode_voiced_wav(voiced);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->size(), 44u + 2 * 8000);
  // Encoding takes the samples out of the buffer, so the next clip starts with new audio.
  EXPECT_TRUE(voiced->samples.empty());
  std::int16_t loudest = 0;
  for (std::size_t i = 0; i < 8000; ++i) loudest = std::max<std::int16_t>(loudest, sample_at(*clip, i));
  // 0.6 x 32767 is about 19660; the tolerance covers sampling points that miss the exact crest.
  EXPECT_NEAR(loudest, 19660, 100);  // gain 12, not 18: 0.05 becomes 0.6

  auto quiet = buffer_of(std::vector<float>(24000, 0.001f), 48000);
  EXPECT_FALSE(encode_voiced_wav(quiet));
  EXPECT_TRUE(quiet->samples.empty());  // emptied all the same
  EXPECT_FALSE(encode_voiced_wav(nullptr));
}

TEST(CutSchedule, PausesIntervalsAndStepsInFlight) {
  using std::chrono::milliseconds;
  struct Case {
    int since_ms;
    bool rate_limited;
    int running;
    bool capturing, quiet, cut;
  };
  for (const auto& c : std::vector<Case>{
           {1100, false, 0, true, true, false},  // before 1.2 s
           {1200, false, 0, true, true, true},
           {1300, false, 0, true, false, false},  // speech goes on: wait for a pause
           {4999, false, 0, true, false, false},
           {5000, false, 0, true, false, true},  // whole seconds reach 5: cut anyway
           {3000, false, 3, true, true, false},  // three steps in flight
           {3000, false, 2, true, true, true},
           {7000, true, 0, true, true, false},  // rate-limited: every 8 s
           {8000, true, 0, true, false, true},
           {2000, false, 0, false, false, true},  // no capture record: nothing to wait for
       }) {
    // Declared inside the loop so that each case starts with the question not yet asked.
    bool asked = false;
    // Quietness is passed as a callback, not a value, so should_cut can decide without examining
    // the audio.
    CutInputs in{milliseconds(c.since_ms), c.rate_limited, c.running, c.capturing, [&] {
                   asked = true;
                   return c.quiet;
                 }};
    EXPECT_EQ(should_cut(in), c.cut) << c.since_ms << " ms, " << c.running << " running";
    // Once the interval is up, or with nothing being captured, the answer does not depend on a
    // pause, so the callback must not run.
    if (c.since_ms >= 5000 || !c.capturing) {
      EXPECT_FALSE(asked);
    }
  }
}

TEST(SilentMicrophone, WarningNamesTheDeviceAndThisDesktopsSettings) {
  std::string named = silent_microphone_warning("default");
  // rfind with position 0 matches only at the very start, which makes this a prefix check.
  EXPECT_EQ(named.rfind("Your microphone (\"default\") is almost silent - it may be muted or the wrong input. ", 0), 0u);
  EXPECT_NE(named.find("sound settings"), std::string::npos);
  EXPECT_EQ(named.find("Windows"), std::string::npos);
  // With no device name the parenthesis is left out entirely, not printed empty.
  EXPECT_EQ(silent_microphone_warning("").rfind("Your microphone is almost silent", 0), 0u);
}

}  // namespace
}  // namespace trovik::meeting

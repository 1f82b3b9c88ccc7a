// The model's voice onto the speaker queue, and when microphone audio may go out.
#include <gtest/gtest.h>

#include "live/live_voice.hpp"

namespace trovik::live {
namespace {

// Writes each sample low byte first. Masking after the shift also works for negative values:
// -32768 becomes the bytes 00 80.
std::string pcm16(const std::vector<std::int16_t>& values) {
  std::string out;
  for (auto v : values) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
  }
  return out;
}

TEST(LiveVoice, ModelAudioKeepsTheNewestTenSeconds) {
  LiveSpeaker speaker;
  speaker.rate = 24000;
  play_live_audio(speaker, pcm16({16384, -32768}));
  // Samples are divided by 32768, so 16384 gives 0.5 and the lowest value exactly -1.
  EXPECT_EQ(std::vector<float>(speaker.queue->samples.begin(), speaker.queue->samples.end()),
            (std::vector<float>{0.5f, -1.0f}));
  // These 288,000 samples join the two already queued, but ten seconds at 24,000 per second leave
  // room for 240,000. The oldest are dropped: the marked last sample, 8192 / 32768 = 0.25, stays
  // at the back, and the first two are gone.
  std::vector<std::int16_t> twelve_seconds(12 * 24000, 100);
  twelve_seconds.back() = 8192;
  play_live_audio(speaker, pcm16(twelve_seconds));
  EXPECT_EQ(speaker.queue->samples.size(), 240000u);
  EXPECT_EQ(speaker.queue->samples.back(), 0.25f);
  EXPECT_EQ(speaker.queue->samples.front(), 100.0f / 32768.0f);
  clear_live_audio(speaker);
  EXPECT_TRUE(speaker.queue->samples.empty());
}

TEST(LiveVoice, MicrophoneWaitsForTheModelToFallSilent) {
  const std::int64_t now = 1'000'000;
  struct Case {
    bool speaker, queued;
    std::int64_t last_played;
    bool sent;
  };
  // Without a speaker audio goes out at once. With one, the queue must be empty and the last
  // playback at least 450 ms ago: 449 ms still blocks.
  const Case cases[] = {{false, false, 0, true},
                        {true, false, 0, true},
                        {true, true, 0, false},
                        {true, false, now - 449, false},
                        {true, false, now - 450, true}};
  for (const auto& c : cases) {
    LiveMic mic;
    mic.buffer->sample_rate = 16000;
    mic.buffer->samples = {0.5f, -2.0f, 1.0f, -0.00001f};
    LiveSpeaker speaker;
    speaker.rate = 48000;
    if (c.queued) speaker.queue->samples.push_back(0.1f);
    speaker.last_played_ms->store(c.last_played);
    auto chunk = take_mic_chunk(mic, c.speaker ? &speaker : nullptr, now);
    // The buffer is emptied even when nothing is sent, so sound recorded while the model spoke
    // does not go out later.
    EXPECT_TRUE(mic.buffer->samples.empty());
    ASSERT_EQ(chunk.has_value(), c.sent) << c.last_played;
    if (chunk) {
      // Samples are clamped to the range -1 to 1, multiplied by 32767 and cut towards zero: 0.5
      // gives 16383, -2.0 gives -32767, and the tiny negative one gives 0.
      EXPECT_EQ(*chunk, pcm16({16383, -32767, 32767, 0}));
    }
  }
  LiveMic silent;
  EXPECT_FALSE(take_mic_chunk(silent, nullptr, now));
}

}  // namespace
}  // namespace trovik::live

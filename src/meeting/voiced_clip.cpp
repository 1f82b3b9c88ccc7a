/*
 * Turns one side's captured samples into a WAV clip, or into nothing when there is too little
 * speech. encode_voiced_wav copies and empties the buffer under its mutex and does the slower work
 * after releasing it. Speech is judged on the raw samples at their own rate, because the threshold
 * comes from the noise floor of that same buffer. Resampling, gain and WAV writing follow in that
 * order.
 */
#include "meeting/voiced_clip.hpp"

#include <algorithm>
#include <cmath>

#include "meeting/levels.hpp"
#include "meeting_stream/live_audio_sender.hpp"

namespace trovik::meeting {
namespace {

// Lowest byte first on any machine, as WAV requires: 16000 is written as 80 3E 00 00 in hex.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_u16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

}  // namespace

std::size_t voiced_frames(std::span<const float> samples, std::uint32_t rate, float threshold) {
  // 48000 Hz gives 1440 samples. The minimum of 1 keeps the loop moving when the rate is 0 or very
  // low.
  std::size_t frame = std::max<std::size_t>(1, rate * 30 / 1000);
  std::size_t voiced = 0;
  for (std::size_t i = 0; i < samples.size(); i += frame)
    if (rms(samples.subspan(i, std::min(frame, samples.size() - i))) > threshold) ++voiced;
  return voiced;
}

// The frames need not be adjacent: 12 scattered ones count as 0.36 s and pass, 11 give 0.33 s and
// do not.
bool enough_voice(std::size_t voiced) { return static_cast<float>(voiced) * 0.03f >= 0.35f; }

float peak_gain(std::span<const float> samples) {
  float peak = 0.0f;
  for (float x : samples)
    if (!std::isnan(x)) peak = std::max(peak, std::fabs(x));
  // A peak of 0.3 gives 3, a peak of 0.05 would give 18 and is held at 12, and a peak of 0.95
  // gives 1, so loud clips are not turned down.
  return peak > 0.0f ? std::min(12.0f, std::max(1.0f, 0.9f / peak)) : 1.0f;
}

std::string wav_bytes(std::span<const float> samples) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  // The RIFF size leaves out the first 8 bytes of the file, hence 36 and not 44.
  put_u32(out, 36 + data_bytes);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 1);
  put_u16(out, 1);
  put_u32(out, kClipRate);
  put_u32(out, kClipRate * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  out += "data";
  put_u32(out, data_bytes);
  for (float x : samples) put_u16(out, static_cast<std::uint16_t>(meeting_stream::encode_pcm_sample(x)));
  return out;
}

std::optional<std::string> encode_voiced_wav(const audio::SharedAudioBuffer& buffer) {
  if (!buffer) return std::nullopt;
  float threshold;
  audio::TakenSamples taken;
  {
    std::lock_guard lock(buffer->mutex);
    threshold = speech_threshold(buffer->noise_floor);
    taken.samples.assign(buffer->samples.begin(), buffer->samples.end());
    taken.sample_rate = buffer->sample_rate;
    // Cleared under the same lock as the copy, so samples captured in between are not lost.
    buffer->samples.clear();
  }
  if (taken.samples.empty() || !enough_voice(voiced_frames(taken.samples, taken.sample_rate, threshold)))
    return std::nullopt;
  auto clip = audio::resample_audio(taken.samples, taken.sample_rate, kClipRate);
  float gain = peak_gain(clip);
  // A change below about 5 percent is skipped. A raised peak ends at 0.9 or less, so the gain
  // cannot cause clipping.
  if (gain > 1.05f)
    for (float& x : clip) x *= gain;
  return wav_bytes(clip);
}

}  // namespace trovik::meeting

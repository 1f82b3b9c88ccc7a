/*
 * Folds interleaved sample blocks into mono floats and hands them out again, at another rate if
 * asked. append_frames leaves locking to its caller, while take_samples takes the lock itself and
 * so must not be called with it held; drain_resampled joins taking and resampling.
 */
#include "audio/audio_buffer.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace trovik::audio {
namespace {

float to_float(float x) { return x; }
float to_float(std::int16_t x) { return static_cast<float>(x) / 32768.0f; }
float to_float(std::int32_t x) { return static_cast<float>(static_cast<double>(x) / 2147483648.0); }
// Unsigned samples have their silence at 32768, so that is subtracted first: 0 gives -1.0 and
// 32768 gives 0.0.
float to_float(std::uint16_t x) { return (static_cast<float>(x) - 32768.0f) / 32768.0f; }

}  // namespace

SharedAudioBuffer new_audio_buffer() { return std::make_shared<AudioBuffer>(); }

void append_frames(AudioBuffer& buffer, const SampleBlock& block, std::uint16_t channels, std::size_t limit) {
  // A channel count of 0 is read as 1; a step of 0 would keep the loop below from advancing.
  const std::size_t frame = std::max<std::size_t>(channels, 1);
  std::visit(
      [&](auto samples) {
        for (std::size_t i = 0; i < samples.size(); i += frame) {
          std::size_t n = std::min(frame, samples.size() - i);
          float sum = 0.0f;
          for (std::size_t k = 0; k < n; ++k) sum += to_float(samples[i + k]);
          buffer.samples.push_back(sum / static_cast<float>(n));
        }
      },
      block);
  // The oldest samples go first: with a limit of 1000 and 1010 held, the first 10 are erased.
  if (buffer.samples.size() > limit)
    buffer.samples.erase(buffer.samples.begin(),
                         buffer.samples.begin() + static_cast<std::ptrdiff_t>(buffer.samples.size() - limit));
}

TakenSamples take_samples(AudioBuffer& buffer) {
  std::lock_guard lock(buffer.mutex);
  TakenSamples out{{buffer.samples.begin(), buffer.samples.end()}, buffer.sample_rate};
  buffer.samples.clear();
  return out;
}

std::vector<float> drain_resampled(const SharedAudioBuffer& buffer, std::uint32_t rate) {
  if (!buffer) return {};
  auto taken = take_samples(*buffer);
  if (taken.samples.empty() || taken.sample_rate == 0) return {};
  return resample_audio(taken.samples, taken.sample_rate, rate);
}

std::vector<float> resample_audio(std::span<const float> samples, std::uint32_t from_rate, std::uint32_t to_rate) {
  if (from_rate == to_rate || from_rate == 0) return {samples.begin(), samples.end()};
  if (to_rate == 0 || samples.empty()) return {};
  const double ratio = static_cast<double>(from_rate) / to_rate;
  const std::size_t n = samples.size();
  // From 48000 to 16000 the ratio is 3, so 480 samples become 160.
  const auto out_len = static_cast<std::size_t>(std::floor(static_cast<double>(n) / ratio));
  std::vector<float> out(out_len);
  for (std::size_t i = 0; i < out_len; ++i) {
    double p = static_cast<double>(i) * ratio;
    auto k = static_cast<std::size_t>(std::floor(p));
    // Both indexes are clamped to the last sample, since upsampling reaches past it: two samples
    // taken from 16000 to 48000 end at position 1.67, where the second neighbour would be index 2.
    float a = samples[std::min(k, n - 1)];
    float b = samples[std::min(k + 1, n - 1)];
    out[i] = a + (b - a) * static_cast<float>(p - static_cast<double>(k));
  }
  return out;
}

}  // namespace trovik::audio

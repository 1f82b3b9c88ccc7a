#pragma once
// One side's mono samples, shared by the stream that fills it and the tasks
// that read it, and the linear resampler every consumer of them uses.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "audio/pcm.hpp"

namespace trovik::audio {

struct AudioBuffer {
  std::mutex mutex;  // held for every access, one buffer at a time
  std::deque<float> samples;
  std::uint32_t sample_rate = 0;  // 0 until a stream is opened
  float noise_floor = 0.0f;
  float peak = 0.0f;
};
using SharedAudioBuffer = std::shared_ptr<AudioBuffer>;

SharedAudioBuffer new_audio_buffer();

// Folds each frame of `block` (channels samples; the last may be shorter)
// into its mean and appends it, keeping at most `limit` samples. The caller
// holds the buffer's lock.
void append_frames(AudioBuffer& buffer, const SampleBlock& block, std::uint16_t channels, std::size_t limit);

struct TakenSamples {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
};
// Moves every sample out, leaving rate, noise floor and peak; takes the lock.
TakenSamples take_samples(AudioBuffer& buffer);
// The samples taken out of an optional buffer, resampled to `rate`; empty
// for no buffer, no samples or an unknown rate.
std::vector<float> drain_resampled(const SharedAudioBuffer& buffer, std::uint32_t rate);

// Linear interpolation; a copy when the rates match or from_rate is 0, empty
// for to_rate 0.
std::vector<float> resample_audio(std::span<const float> samples, std::uint32_t from_rate, std::uint32_t to_rate);

}  // namespace trovik::audio

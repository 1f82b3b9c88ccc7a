/*
 * Measures loudness on shared capture buffers. Each buffer-level function locks the buffer and
 * takes the RMS of its newest samples; track_noise_floor stores a slowly adapting floor in the
 * buffer, and tail_is_quiet turns that floor into its threshold.
 */
#include "meeting/levels.hpp"

#include <algorithm>
#include <cmath>

namespace trovik::meeting {
namespace {

// RMS of the last `n` samples of a buffer the caller has locked.
float tail_rms(const audio::AudioBuffer& b, std::size_t n) {
  // The caller must make sure that n does not exceed the sample count, or the iterator would start
  // before the buffer.
  if (n == 0) return 0.0f;
  float sum = 0.0f;
  for (auto it = b.samples.end() - static_cast<std::ptrdiff_t>(n); it != b.samples.end(); ++it) sum += *it * *it;
  return std::sqrt(sum / static_cast<float>(n));
}

std::size_t window_of(std::uint32_t rate, float seconds) {
  float n = static_cast<float>(rate) * seconds;
  return n > 0.0f ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

float rms(std::span<const float> samples) {
  if (samples.empty()) return 0.0f;
  float sum = 0.0f;
  for (float x : samples) sum += x * x;
  return std::sqrt(sum / static_cast<float>(samples.size()));
}

float speech_threshold(float noise_floor) {
  if (noise_floor <= 0.0f) return 0.012f;
  // A floor of 0.001 gives 0.0035; 0.01 would give 0.035 and is held at 0.012.
  return std::min(0.012f, std::max(0.0025f, noise_floor * 3.5f));
}

float level_from_rms(float r) {
  // The lower bound keeps log10 away from zero. An RMS of 0.1 is -20 dB, which maps to 40/48,
  // about 0.83.
  float db = 20.0f * std::log10(std::max(r, 0.000001f));
  return std::clamp((db + 60.0f) / 48.0f, 0.0f, 1.0f);
}

void track_noise_floor(const audio::SharedAudioBuffer& buffer) {
  if (!buffer) return;
  std::lock_guard lock(buffer->mutex);
  std::size_t window = std::max<std::size_t>(1, buffer->sample_rate * 30 / 1000);
  if (buffer->samples.size() < window) return;
  float g = tail_rms(*buffer, window);
  buffer->peak = std::max(buffer->peak, g);
  float& floor = buffer->noise_floor;
  // Drops to a quieter window at once but stays above zero, because zero means that no floor is
  // known.
  if (floor <= 0.0f || floor > g) floor = std::max(g, 0.00001f);
  else floor = std::min(floor * 1.015f, g);
}

float audio_level(const audio::SharedAudioBuffer& buffer) {
  if (!buffer) return 0.0f;
  std::lock_guard lock(buffer->mutex);
  std::size_t n = window_of(buffer->sample_rate, 0.2f);
  if (n == 0 || buffer->samples.empty()) return 0.0f;
  return level_from_rms(tail_rms(*buffer, std::min(n, buffer->samples.size())));
}

bool tail_is_quiet(const audio::SharedAudioBuffer& buffer) {
  if (!buffer) return true;
  std::lock_guard lock(buffer->mutex);
  std::size_t n = window_of(buffer->sample_rate, 0.26f);
  // Unlike audio_level, which makes do with a shorter buffer, this needs the full window.
  if (n == 0 || buffer->samples.size() < n) return true;
  return tail_rms(*buffer, n) < speech_threshold(buffer->noise_floor);
}

}  // namespace trovik::meeting

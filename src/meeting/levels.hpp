#pragma once
// What the capture loop measures on a buffer: its noise floor and peak, the
// input level shown to the user, and whether its tail is quiet.
#include <span>

#include "audio/audio_buffer.hpp"

namespace trovik::meeting {

// sqrt(sum of squares / count), 0 for no samples.
float rms(std::span<const float> samples);
// The speech threshold for a noise floor: 0.012 without one, else
// 3.5 x floor held within 0.0025 and 0.012.
float speech_threshold(float noise_floor);
// -60 dBFS (and below) is 0, -12 dBFS (and above) is 1.
float level_from_rms(float r);

// Each takes the buffer's lock; a missing buffer changes nothing, has level
// 0 and counts as quiet.
void track_noise_floor(const audio::SharedAudioBuffer& buffer);
float audio_level(const audio::SharedAudioBuffer& buffer);
bool tail_is_quiet(const audio::SharedAudioBuffer& buffer);

}  // namespace trovik::meeting

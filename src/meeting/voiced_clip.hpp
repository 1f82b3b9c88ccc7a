#pragma once
// A side's audio as the clip a transcription step sends: kept only when
// enough of it is speech, resampled to 16 kHz, raised to a usable level and
// written as a WAV file of exactly 44 + 2n bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_buffer.hpp"

namespace trovik::meeting {

inline constexpr std::uint32_t kClipRate = 16'000;

// 30 ms frames (the last may be shorter) whose RMS is above the threshold.
std::size_t voiced_frames(std::span<const float> samples, std::uint32_t rate, float threshold);
// At least 12 voiced frames (voiced x 0.03 >= 0.35 in single precision).
bool enough_voice(std::size_t voiced);
// min(12, max(1, 0.9 / peak)) for a peak above 0, else 1; values that are
// no numbers are skipped.
float peak_gain(std::span<const float> samples);
// 16-bit PCM, mono, 16 kHz.
std::string wav_bytes(std::span<const float> samples);

// Empties the buffer; a clip only when the side was voiced enough.
std::optional<std::string> encode_voiced_wav(const audio::SharedAudioBuffer& buffer);

}  // namespace trovik::meeting

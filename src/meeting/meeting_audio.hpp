#pragma once
// The two sides of a call as shared mono buffers: the "meeting-audio" thread
// opens one capture stream per side and keeps them until the stop flag is
// set. Live mode uses the same capture, and the speaker playback here.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_buffer.hpp"
#include "audio/pcm.hpp"
#include "meeting/state.hpp"
#include "runtime/thread_group.hpp"
#include "util/error.hpp"

namespace trovik::meeting {

struct CaptureReport {
  bool mic_opened = false;
  bool system_opened = false;
  std::vector<std::string> errors;  // microphone first
};

// Opens the sides whose buffers are given and reports within 10 s; the
// error is "Couldn't start audio thread: {}" or "Audio devices didn't
// respond in time". The streams close once `stop` is set.
util::Result<CaptureReport> open_audio_devices(Flag stop, audio::SharedAudioBuffer mic,
                                               audio::SharedAudioBuffer system);
// The capture and speaker threads; quitting stops and joins them.
runtime::ThreadGroup& audio_threads();
// The name of the microphone last opened ("default"), empty before.
std::string microphone_device_name();

// A capture stream into `buffer`, not started; `label` is "microphone" or
// "system audio" and appears in its errors.
util::Result<std::unique_ptr<audio::Stream>> open_input_stream(const audio::PcmDevice& device,
                                                               const audio::DeviceConfig& config,
                                                               const audio::SharedAudioBuffer& buffer,
                                                               const std::string& label);

// Live mode's voice: the queue it fills and the speaker thread's body, which
// reports the stream's rate (or the error text) once and plays until `stop`.
struct SpeakerQueue {
  std::mutex mutex;
  std::deque<float> samples;
};
void run_speaker_playback(const std::function<void(util::Result<std::uint32_t>)>& report,
                          std::shared_ptr<SpeakerQueue> queue, std::shared_ptr<std::atomic<std::int64_t>> last_played_ms,
                          Flag stop);
// Float to the speaker's formats: x 32768, clamped, truncated; U16 with its
// top bit inverted.
std::int16_t speaker_i16(float x);
std::uint16_t speaker_u16(float x);

}  // namespace trovik::meeting

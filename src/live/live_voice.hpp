#pragma once
// A voice session's speaker and microphone: the model's voice queued for
// the "live-voice" thread, and microphone chunks that go out only while
// the model is silent.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/audio_buffer.hpp"
#include "meeting/meeting_audio.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::live {

struct LiveSpeaker {
  std::shared_ptr<meeting::SpeakerQueue> queue = std::make_shared<meeting::SpeakerQueue>();
  std::shared_ptr<std::atomic<std::int64_t>> last_played_ms = std::make_shared<std::atomic<std::int64_t>>(0);
  meeting::Flag stop = meeting::new_flag(false);
  std::uint32_t rate = 0;
};

struct LiveMic {
  audio::SharedAudioBuffer buffer = audio::new_audio_buffer();
  meeting::Flag stop = meeting::new_flag(false);
};

// The devices of one session; both stop when it ends (nothing waits for them).
struct LiveDevices {
  std::optional<LiveSpeaker> speaker;
  std::optional<LiveMic> mic;
  LiveDevices() = default;
  LiveDevices(LiveDevices&&) = default;
  ~LiveDevices() { release(); }
  // Sets both stop flags and lets go of the devices.
  void release();
};

// Starts what can be started; a device that cannot start is reported to the
// user and left out.
LiveDevices open_live_devices(platform::App* app, const std::string& source);

// 16-bit 24 kHz model audio onto the speaker's queue, at most 10 s of it.
void play_live_audio(LiveSpeaker& speaker, std::string_view pcm16);
void clear_live_audio(LiveSpeaker& speaker);
// The microphone's samples since the last call as 16 kHz 16-bit bytes, or
// nothing while the model speaks (and for 450 ms after) or when none came.
std::optional<std::string> take_mic_chunk(LiveMic& mic, const LiveSpeaker* speaker, std::int64_t now_ms);

}  // namespace trovik::live

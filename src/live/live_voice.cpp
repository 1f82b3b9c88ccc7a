/*
 * Connects a voice session to the sound devices and converts between the model's 16-bit bytes and
 * float samples. open_live_devices starts each device on its own, so a session can run with either
 * or neither. Model audio goes through play_live_audio into a queue shared with the playback
 * thread, and take_mic_chunk looks at that queue and the last playing time before it lets
 * microphone sound out. The stop flags are shared as well, which is how release reaches the device
 * threads.
 */
#include "live/live_voice.hpp"
#include "util/error.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>

#include "agent/progress.hpp"

namespace trovik::live {

namespace {

constexpr std::uint32_t kModelRate = 24000, kMicRate = 16000;
constexpr std::int64_t kEchoGuardMs = 450;

// The report of the speaker thread, or the error text.
util::Result<std::uint32_t> start_speaker(const LiveSpeaker& speaker) {
  // The promise is shared because the thread may report after the wait below has given up; its
  // copy keeps the promise alive for that late set_value.
  auto reported = std::make_shared<std::promise<util::Result<std::uint32_t>>>();
  auto result = reported->get_future();
  bool started = meeting::audio_threads().start([reported, queue = speaker.queue, last = speaker.last_played_ms,
                                                 stop = speaker.stop] {
    pthread_setname_np(pthread_self(), "live-voice");
    meeting::run_speaker_playback([reported](util::Result<std::uint32_t> r) { reported->set_value(std::move(r)); },
                                  queue, last, stop);
  });
  if (!started || result.wait_for(std::chrono::seconds(4)) != std::future_status::ready)
    return util::fail("Speaker did not start", util::ErrorKind::TimedOut);
  return result.get();
}

std::string mic_failure(const util::Result<meeting::CaptureReport>& opened) {
  if (!opened) return opened.error().message;
  std::string joined;
  for (const auto& e : opened->errors) joined += (joined.empty() ? "" : "; ") + e;
  return joined.empty() ? "No microphone" : joined;
}

}  // namespace

// Can run more than once, as the destructor calls it too: the optionals are empty after the first
// time. The flags must be set before the reset drops this side's handle on them.
void LiveDevices::release() {
  // A moved-from session holds no flags.
  if (speaker && speaker->stop) speaker->stop->store(true);
  if (mic && mic->stop) mic->stop->store(true);
  speaker.reset();
  mic.reset();
}

LiveDevices open_live_devices(platform::App* app, const std::string& source) {
  LiveDevices devices;
  LiveSpeaker speaker;
  if (auto rate = start_speaker(speaker)) {
    speaker.rate = *rate;
    devices.speaker = std::move(speaker);
  } else {
    // The thread may still be starting after a timeout, so it is told to stop rather than left
    // playing from a queue nobody fills.
    speaker.stop->store(true);
    agent::emit_progress(app, source, "thinking", "No voice output (" + rate.error().message + ") - answers appear as text.");
  }
  LiveMic mic;
  auto opened = meeting::open_audio_devices(mic.stop, mic.buffer, nullptr);
  if (opened && opened->mic_opened) {
    devices.mic = std::move(mic);
  } else {
    mic.stop->store(true);
    agent::emit_progress(app, source, "thinking",
                         "Microphone unavailable (" + mic_failure(opened) + ") - type to talk to Nolari.");
  }
  return devices;
}

void play_live_audio(LiveSpeaker& speaker, std::string_view pcm16) {
  std::vector<float> samples(pcm16.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The low byte comes first: bytes 00 80 give 0x8000, which is -32768 and so -1.0. An odd last
    // byte is dropped by the division above.
    auto lo = static_cast<std::uint8_t>(pcm16[2 * i]), hi = static_cast<std::uint8_t>(pcm16[2 * i + 1]);
    samples[i] = static_cast<float>(static_cast<std::int16_t>(lo | (hi << 8))) / 32768.0f;
  }
  auto played = audio::resample_audio(samples, kModelRate, speaker.rate);
  std::lock_guard lock(speaker.queue->mutex);
  auto& queue = speaker.queue->samples;
  queue.insert(queue.end(), played.begin(), played.end());
  // When too much is queued the oldest samples go: at a rate of 48000 the queue keeps the newest
  // 480000.
  const std::size_t limit = std::size_t{10} * speaker.rate;
  if (queue.size() > limit) queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(queue.size() - limit));
}

// Emptying the queue does not open the microphone at once, because take_mic_chunk still counts the
// guard time from last_played_ms.
void clear_live_audio(LiveSpeaker& speaker) {
  std::lock_guard lock(speaker.queue->mutex);
  speaker.queue->samples.clear();
}

std::optional<std::string> take_mic_chunk(LiveMic& mic, const LiveSpeaker* speaker, std::int64_t now_ms) {
  // Samples are taken before the checks for playback, so what was recorded while the model spoke
  // is discarded instead of being sent later.
  audio::TakenSamples taken = audio::take_samples(*mic.buffer);
  if (taken.sample_rate == 0 || taken.samples.empty()) return std::nullopt;
  if (speaker) {
    std::lock_guard lock(speaker->queue->mutex);
    if (!speaker->queue->samples.empty()) return std::nullopt;
  }
  // Covers sound still in the room after the queue has run dry: if it last played at 1000, a call
  // at 1449 sends nothing and one at 1450 does.
  if (speaker && now_ms - speaker->last_played_ms->load() < kEchoGuardMs) return std::nullopt;
  auto samples = audio::resample_audio(taken.samples, taken.sample_rate, kMicRate);
  std::string bytes;
  bytes.reserve(samples.size() * 2);
  for (float s : samples) {
    // Scaling by 32767 keeps full volume within 16 bits: 1.0 gives 32767, -1.0 gives -32767, and
    // 0.5 is cut from 16383.5 to 16383.
    float scaled = std::clamp(s, -1.0f, 1.0f) * 32767.0f;
    auto v = static_cast<std::int16_t>(std::trunc(std::clamp(scaled, -32768.0f, 32767.0f)));
    bytes.push_back(static_cast<char>(v & 0xff));
    bytes.push_back(static_cast<char>((v >> 8) & 0xff));
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace trovik::live

/*
 * Runs the meeting's sound input and output on threads that own their streams. For capture,
 * open_audio_devices starts a thread that opens the requested devices, reports once what worked,
 * and then holds the streams until the stop flag is set or the app quits; meanwhile the stream
 * callbacks append to the shared buffers. Playback works the other way round: a device callback
 * drains a queue of samples while run_speaker_playback blocks its thread. In both cases the
 * streams live exactly as long as the function holding them.
 */
#include "meeting/meeting_audio.hpp"

#include "dispatch/lifecycle.hpp"
#include "util/log.hpp"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>

namespace trovik::meeting {
namespace {

using namespace std::chrono_literals;

// The longest time a set stop flag can go unnoticed, since it is checked between polls.
constexpr auto kPoll = 100ms;
constexpr auto kReportDeadline = 10s;
constexpr std::uint32_t kKeptSeconds = 60;
constexpr const char* kSystemTemplate =
    " - on macOS/Linux, capturing the other participants needs a virtual audio device (e.g. BlackHole on macOS, a "
    "PulseAudio/PipeWire monitor on Linux) selected as the microphone; continuing with the microphone only.";

// Guards device_name, which the capture thread writes and microphone_device_name reads.
std::mutex device_name_lock;
std::string device_name;

// Ends on the flag, or at once when quitting stops the audio threads.
void wait_for_stop(const Flag& stop) {
  pollfd quit{audio_threads().stop_fd(), POLLIN, 0};
  while (!stop->load() && !audio_threads().stopping()) ::poll(&quit, 1, static_cast<int>(kPoll.count()));
}

using StreamPtr = std::unique_ptr<audio::Stream>;

util::Result<StreamPtr> open_microphone(const audio::SharedAudioBuffer& buffer) {
  auto device = audio::default_input_device();
  {
    // Stored before the configuration is requested, so the name is known even when the microphone
    // then fails to open.
    std::lock_guard lock(device_name_lock);
    device_name = device.name;
  }
  auto config = audio::default_config(device, audio::Direction::Capture);
  if (!config) return util::fail("Microphone unavailable: " + config.error().message);
  return open_input_stream(device, *config, buffer, "microphone");
}

util::Result<StreamPtr> open_system_audio(const audio::SharedAudioBuffer& buffer) {
  auto device = audio::default_output_device();
  if (!device && device.error() == audio::NoOutput::NotRecordable)
    return util::fail("System audio unavailable: the default output cannot be recorded");
  if (!device) return util::fail("No speaker/output device found for system audio");
  auto config = audio::default_config(*device, audio::Direction::Capture);
  if (!config) return util::fail("System audio unavailable: " + config.error().message);
  return open_input_stream(*device, *config, buffer, "system audio");
}

// The promise is shared, so a report that comes after open_audio_devices has given up still has a
// valid place to go.
void run_audio_capture(const std::shared_ptr<std::promise<CaptureReport>>& report, Flag stop, audio::SharedAudioBuffer mic,
                       audio::SharedAudioBuffer system) {
  // Linux limits thread names to 15 characters.
  pthread_setname_np(pthread_self(), "meeting-audio");
  CaptureReport out;
  // Owns the opened streams, so capture lasts until this function returns.
  std::vector<StreamPtr> kept;
  // A failure is recorded instead of ending the thread, so one device can work without the other.
  auto keep = [&](util::Result<StreamPtr> stream, bool& opened, const char* suffix) {
    if (!stream) {
      out.errors.push_back(stream.error().message + suffix);
      return;
    }
    (*stream)->start();
    kept.push_back(std::move(*stream));
    opened = true;
  };
  if (mic) keep(open_microphone(mic), out.mic_opened, "");
  if (system) keep(open_system_audio(system), out.system_opened, kSystemTemplate);
  // Must come before the wait below, because the caller is blocked until the report arrives.
  report->set_value(out);
  if (kept.empty()) return;
  wait_for_stop(stop);
}

template <class T>
T speaker_sample(float x) {
  // Floats pass through unchanged. The last branch scales the 16-bit value up by 65536, so 0.5
  // becomes 16384 and then 1073741824.
  if constexpr (std::is_same_v<T, float>) return x;
  else if constexpr (std::is_same_v<T, std::uint16_t>) return speaker_u16(x);
  else if constexpr (std::is_same_v<T, std::int16_t>) return speaker_i16(x);
  else return static_cast<T>(speaker_i16(x)) * 65536;
}

// Copies one queued mono sample to every channel of a frame and writes zero once the queue is
// empty. The channel count must be at least 1, or the loop would not advance.
template <class T>
void fill_frames(std::span<T> out, std::size_t channels, SpeakerQueue& queue, bool& played) {
  std::lock_guard lock(queue.mutex);
  for (std::size_t i = 0; i < out.size(); i += channels) {
    float x = 0.0f;
    if (!queue.samples.empty()) {
      x = queue.samples.front();
      queue.samples.pop_front();
      played = true;
    }
    T v = speaker_sample<T>(x);
    // The bound keeps a last, incomplete frame from writing past the block.
    for (std::size_t k = i; k < std::min(out.size(), i + channels); ++k) out[k] = v;
  }
}

}  // namespace

runtime::ThreadGroup& audio_threads() {
  static auto group = lifecycle::thread_group_stopped_at_exit();
  return *group;
}

std::string microphone_device_name() {
  std::lock_guard lock(device_name_lock);
  return device_name;
}

// Needs an existing buffer and returns a stream that has not been started; the caller starts it.
util::Result<std::unique_ptr<audio::Stream>> open_input_stream(const audio::PcmDevice& device,
                                                               const audio::DeviceConfig& config,
                                                               const audio::SharedAudioBuffer& buffer,
                                                               const std::string& label) {
  std::size_t limit;
  {
    std::lock_guard lock(buffer->mutex);
    // Set before the stream opens, so that the rate is in place when the first samples arrive.
    buffer->sample_rate = config.sample_rate;
    // At 48000 Hz this is 2'880'000 samples.
    limit = static_cast<std::size_t>(buffer->sample_rate) * kKeptSeconds;
  }
  if (!audio::is_stream_format(config.format.format))
    return util::fail("Unsupported " + label + " sample format: " + config.format.name);
  std::uint16_t channels = config.channels;
  // Holds its own reference to the buffer, and takes the lock because other threads read the
  // samples.
  auto on_data = [buffer, channels, limit](const audio::SampleBlock& block) {
    std::lock_guard lock(buffer->mutex);
    audio::append_frames(*buffer, block, channels, limit);
  };
  auto on_error = [label](const std::string& error) {
    util::log_error("meeting", label + " stream error: " + error);
  };
  // The label also chooses the thread name, so "microphone" has to be spelled exactly as in
  // open_microphone.
  auto stream = audio::open_capture(device, config, on_data, on_error, label == "microphone" ? "meeting-mic" : "meeting-system");
  if (!stream) return util::fail("Couldn't open " + label + " audio: " + stream.error().message);
  return std::move(*stream);
}

// A timeout does not end the capture thread. Devices that open late keep recording until the
// caller sets the stop flag or the app quits.
util::Result<CaptureReport> open_audio_devices(Flag stop, audio::SharedAudioBuffer mic,
                                               audio::SharedAudioBuffer system) {
  auto report = std::make_shared<std::promise<CaptureReport>>();
  auto answer = report->get_future();
  try {
    // A false result means that the thread group is already stopping, while a failure to create
    // the thread arrives as the exception below.
    if (!audio_threads().start([report, stop, mic, system] { run_audio_capture(report, stop, mic, system); }))
      return util::fail("Couldn't start audio thread: the app is quitting");
  } catch (const std::system_error& e) {
    return util::fail(std::string("Couldn't start audio thread: ") + e.what());
  }
  if (answer.wait_for(kReportDeadline) != std::future_status::ready)
    return util::fail("Audio devices didn't respond in time", util::ErrorKind::TimedOut);
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return util::fail("Audio devices didn't respond in time", util::ErrorKind::TimedOut);
  }
}

// Clamping comes before the cast because 1.0 scales to 32768, one more than the type can hold; it
// becomes 32767.
std::int16_t speaker_i16(float x) {
  return static_cast<std::int16_t>(std::trunc(std::clamp(x * 32768.0f, -32768.0f, 32767.0f)));
}

// Flipping the top bit moves the signed range to the unsigned one: -32768 becomes 0, 0 becomes
// 32768 and 32767 becomes 65535.
std::uint16_t speaker_u16(float x) { return static_cast<std::uint16_t>(speaker_i16(x)) ^ 0x8000; }

// Calls report once, with an error or the sample rate, and on success then blocks until it is
// stopped.
void run_speaker_playback(const std::function<void(util::Result<std::uint32_t>)>& report,
                          std::shared_ptr<SpeakerQueue> queue, std::shared_ptr<std::atomic<std::int64_t>> last_played_ms,
                          Flag stop) {
  auto device = audio::default_input_device();  // "default", opened for playback
  auto config = audio::default_config(device, audio::Direction::Playback);
  if (!config) return report(util::fail("Speaker unavailable: " + config.error().message));
  auto format = config->format.format;
  if (format != audio::SampleFormat::I16 && format != audio::SampleFormat::U16 && format != audio::SampleFormat::F32)
    return report(util::fail("Unsupported speaker format " + config->format.name));
  // A reported count of zero is raised to 1 to meet the precondition of fill_frames.
  std::size_t channels = std::max<std::size_t>(config->channels, 1);
  auto fill = [queue, last_played_ms, channels](const audio::MutableBlock& block) {
    bool played = false;
    std::visit([&](auto out) { fill_frames(out, channels, *queue, played); }, block);
    // The time moves only when a queued sample was played, so filling with silence leaves it
    // unchanged.
    if (played) last_played_ms->store(now_ms());
  };
  auto stream = audio::open_playback(device, *config, fill, [](const std::string& error) {
    util::log_error("live", "speaker stream error: " + error);
  }, "live-speaker");
  if (!stream) return report(util::fail("Couldn't open the speaker: " + stream.error().message));
  (*stream)->start();
  // The callback takes one queued sample per frame without resampling, so whoever fills the queue
  // must supply samples at this rate.
  report(config->sample_rate);
  wait_for_stop(stop);
}

}  // namespace trovik::meeting

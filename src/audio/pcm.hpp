#pragma once
// ALSA capture and playback for the meeting copilot and live mode: the
// default devices, a device's default configuration, and streams whose data
// handlers run on a thread of their own per stream.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "util/error.hpp"

namespace trovik::audio {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64, Other };

// "I8" ... "F64"; for a format outside that list, the ALSA name it was read as.
struct FormatName {
  SampleFormat format = SampleFormat::Other;
  std::string name;
};

// A PCM opened for capture or playback: by name in the global ALSA
// configuration, or in a configuration text of its own (a sound server's
// monitor is reached that way).
struct PcmDevice {
  std::string name;
  std::string local_config;
};

struct DeviceConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  FormatName format;
};

// The PCM "default".
PcmDevice default_input_device();
enum class NoOutput {
  NotFound,
  NotRecordable,  // it is a sound card's device: capturing it records its input, the microphone
};
// What plays the system's sound, opened for capture: the playback PCM that
// an "asym" default names, or the sound server's monitor of its default sink;
// an error otherwise, so the microphone is never taken for the other side.
std::expected<PcmDevice, NoOutput> default_output_device();

enum class Direction { Capture, Playback };
// The first accepted of F32, I16, I32, U16 (else the first the device
// offers), the rate nearest 48,000 Hz and the channel count nearest 2. The
// error is ALSA's description.
util::Result<DeviceConfig> default_config(const PcmDevice& device, Direction direction);

// The format a device ends up with, given what it offers in ALSA's order.
FormatName choose_format(const std::vector<FormatName>& offered);
// The formats a stream can be opened in: F32, I16, I32 and U16.
bool is_stream_format(SampleFormat format);

// One block of interleaved samples as the device delivers them.
using SampleBlock = std::variant<std::span<const float>, std::span<const std::int16_t>,
                                 std::span<const std::int32_t>, std::span<const std::uint16_t>>;
using MutableBlock =
    std::variant<std::span<float>, std::span<std::int16_t>, std::span<std::int32_t>, std::span<std::uint16_t>>;
using ErrorHandler = std::function<void(const std::string& error)>;

// How long a stream waits before its next block so that it never runs ahead
// of the sample clock (frames done <= rate x elapsed + one block). Real
// devices block on their own, so the wait is then zero.
std::chrono::nanoseconds pacing_wait(std::uint64_t frames_done, std::uint32_t rate, std::chrono::nanoseconds elapsed);

class Stream {
 public:
  // Stops the stream's thread and closes the device.
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  void start();

  struct Impl;
  explicit Stream(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Opens a capture stream in `config` (F32, I16, I32 or U16); `on_data` gets
// blocks of about 20 ms, those due read together every 100 ms. Read errors
// (overruns included) are recovered and reported to `on_error`; the stream
// goes on. `thread_name` names the thread (at most 15 characters).
util::Result<std::unique_ptr<Stream>> open_capture(const PcmDevice& device, const DeviceConfig& config,
                                                                 std::function<void(const SampleBlock&)> on_data,
                                                                 ErrorHandler on_error, std::string thread_name);
// The same for playback: `fill` writes each block before it is played.
util::Result<std::unique_ptr<Stream>> open_playback(const PcmDevice& device,
                                                                  const DeviceConfig& config,
                                                                  std::function<void(const MutableBlock&)> fill,
                                                                  ErrorHandler on_error, std::string thread_name);

}  // namespace trovik::audio

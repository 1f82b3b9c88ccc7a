/*
 * Finds ALSA devices, opens them and runs a stream's capture or playback on a thread of its own. A
 * device from default_input_device or default_output_device goes to default_config for a format,
 * channel count and rate, and then to open_capture or open_playback; no samples move until
 * Stream::start. The thread waits for the device and passes blocks through on_data or fill, so
 * these callbacks run on it. Opens and configuration lookups take turns on one lock, and
 * destroying a Stream stops and joins its thread.
 */
#include "audio/pcm.hpp"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace trovik::audio {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kBlockMillis = 20;
// A capture thread wakes once per this many blocks and reads those that are
// due: every wake costs far more than the samples it brings, and nothing
// reading the buffers looks at a window shorter than 100 ms.
constexpr unsigned kBlocksPerWake = 5;
constexpr int kWaitMillis = 100;  // how long a stream's thread waits before it looks at its stop flag again
constexpr const char* kMonitorName = "trovik_monitor";
// Defines, in ALSA's configuration syntax, a PCM that records the monitor of the sound server's
// default output, that is, what is being played. The name after "pcm." has to equal kMonitorName,
// by which open_pcm looks it up.
constexpr const char* kMonitorConfig = "pcm.trovik_monitor { type pulse device \"@DEFAULT_MONITOR@\" }";

// ALSA's configuration cache is process-wide; opens and lookups take turns.
std::mutex& alsa_lock() {
  static std::mutex m;
  return m;
}

struct KnownFormat {
  snd_pcm_format_t alsa;
  SampleFormat format;
  const char* name;
};

// Maps both ways between ALSA's formats and SampleFormat. Only the four that is_stream_format
// accepts can be streamed; the others are here so that they get a name.
constexpr std::array<KnownFormat, 8> kKnownFormats = {{
    {SND_PCM_FORMAT_S8, SampleFormat::I8, "I8"},
    {SND_PCM_FORMAT_U8, SampleFormat::U8, "U8"},
    {SND_PCM_FORMAT_S16_LE, SampleFormat::I16, "I16"},
    {SND_PCM_FORMAT_U16_LE, SampleFormat::U16, "U16"},
    {SND_PCM_FORMAT_S32_LE, SampleFormat::I32, "I32"},
    {SND_PCM_FORMAT_U32_LE, SampleFormat::U32, "U32"},
    {SND_PCM_FORMAT_FLOAT_LE, SampleFormat::F32, "F32"},
    {SND_PCM_FORMAT_FLOAT64_LE, SampleFormat::F64, "F64"},
}};

FormatName format_name(snd_pcm_format_t f) {
  for (const auto& k : kKnownFormats)
    if (k.alsa == f) return {k.format, k.name};
  const char* name = snd_pcm_format_name(f);
  // Formats outside the table share SampleFormat::Other and differ only by name, which is why
  // default_config compares names.
  return {SampleFormat::Other, name ? name : "unknown"};
}

std::optional<snd_pcm_format_t> alsa_format(SampleFormat f) {
  for (const auto& k : kKnownFormats)
    if (k.format == f) return k.alsa;
  return std::nullopt;
}

std::string alsa_error(int err) { return snd_strerror(err); }

// An open PCM with the local configuration it was found in, closed on destruction.
struct OpenPcm {
  snd_pcm_t* pcm = nullptr;
  snd_config_t* local = nullptr;
  OpenPcm() = default;
  OpenPcm(const OpenPcm&) = delete;
  OpenPcm& operator=(const OpenPcm&) = delete;
  ~OpenPcm() {
    // The PCM is closed before the configuration tree it was opened from is deleted.
    if (pcm) snd_pcm_close(pcm);
    if (local) snd_config_delete(local);
  }
};

util::Result<std::unique_ptr<OpenPcm>> open_pcm(const PcmDevice& device, Direction direction,
                                                              int mode) {
  std::lock_guard guard(alsa_lock());
  auto out = std::make_unique<OpenPcm>();
  snd_pcm_stream_t stream = direction == Direction::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
  int err;
  // Without a local configuration the name is looked up in ALSA's global one; otherwise the text
  // is loaded into a private tree, which OpenPcm owns from here on and frees on the early returns
  // too.
  if (device.local_config.empty()) {
    err = snd_pcm_open(&out->pcm, device.name.c_str(), stream, mode);
  } else {
    snd_input_t* input = nullptr;
    if ((err = snd_config_top(&out->local)) < 0) return util::fail(alsa_error(err));
    if ((err = snd_input_buffer_open(&input, device.local_config.data(),
                                     static_cast<ssize_t>(device.local_config.size()))) < 0)
      return util::fail(alsa_error(err));
    err = snd_config_load(out->local, input);
    snd_input_close(input);
    if (err < 0) return util::fail(alsa_error(err));
    err = snd_pcm_open_lconf(&out->pcm, device.name.c_str(), stream, mode, out->local);
  }
  if (err < 0) {
    // Leaves the destructor nothing to close after a failed open.
    out->pcm = nullptr;
    return util::fail(alsa_error(err));
  }
  return out;
}

std::string string_member(snd_config_t* node, const char* key) {
  snd_config_t* child = nullptr;
  const char* text = nullptr;
  // The key may be a dotted path such as playback.pcm. A missing node and one that is not text
  // both give "".
  if (snd_config_search(node, key, &child) < 0 || snd_config_get_string(child, &text) < 0 || !text) return "";
  return text;
}

// A device whose chain ends in a sound card's device.
bool on_sound_card(snd_pcm_t* pcm) {
  snd_pcm_info_t* info = nullptr;
  snd_pcm_info_alloca(&info);
  // ALSA reports a negative card number for a PCM that does not belong to a card.
  return snd_pcm_info(pcm, info) >= 0 && snd_pcm_info_get_card(info) >= 0;
}

// A file or null device hands out samples as fast as they are read; every
// other device delivers on its own clock, which may run a little fast or slow.
bool has_no_clock(snd_pcm_t* pcm) {
  snd_output_t* out = nullptr;
  if (snd_output_buffer_open(&out) < 0) return false;
  // The dump describes the whole chain of plugins, so a file or null device is found behind a
  // converting plugin as well. The text belongs to the output object and has to be searched before
  // that is closed.
  snd_pcm_dump(pcm, out);
  char* text = nullptr;
  std::size_t size = snd_output_buffer_string(out, &text);
  std::string_view dump(text ? text : "", text ? size : 0);
  bool clockless = dump.find("File PCM") != std::string_view::npos || dump.find("Null PCM") != std::string_view::npos;
  snd_output_close(out);
  return clockless;
}

// Holds for the four stream formats only; open_stream refuses the 1-byte and 8-byte ones before a
// buffer is sized.
std::size_t sample_bytes(SampleFormat f) { return f == SampleFormat::I16 || f == SampleFormat::U16 ? 2 : 4; }

}  // namespace

FormatName choose_format(const std::vector<FormatName>& offered) {
  // The wanted format is the outer loop, so the device's own order does not matter: offered I32
  // and then I16, the result is I16.
  for (SampleFormat wanted : {SampleFormat::F32, SampleFormat::I16, SampleFormat::I32, SampleFormat::U16})
    for (const auto& f : offered)
      if (f.format == wanted) return f;
  if (offered.empty()) return {SampleFormat::Other, "none"};
  // None of the four is offered. The first format is returned for its name, which open_stream puts
  // in its error when it refuses it.
  return offered.front();
}

std::chrono::nanoseconds pacing_wait(std::uint64_t frames_done, std::uint32_t rate, std::chrono::nanoseconds elapsed) {
  if (rate == 0) return 0ns;
  // The time by which this many frames should have passed: 48000 frames at 48000 are due at 1 s,
  // so with 900 ms elapsed the wait is 100 ms. A stream that is behind does not wait.
  auto due = std::chrono::nanoseconds(static_cast<std::int64_t>(frames_done * 1'000'000'000.0 / rate));
  return due > elapsed ? due - elapsed : 0ns;
}

bool is_stream_format(SampleFormat f) {
  return f == SampleFormat::F32 || f == SampleFormat::I16 || f == SampleFormat::I32 || f == SampleFormat::U16;
}

PcmDevice default_input_device() { return {"default", ""}; }

std::expected<PcmDevice, NoOutput> default_output_device() {
  std::string type, playback;
  {
    // Held for this block only: open_pcm below takes the same lock, which is not recursive.
    std::lock_guard guard(alsa_lock());
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0) return std::unexpected(NoOutput::NotFound);
    snd_config_t* def = nullptr;
    // The search hands over an expanded copy that the caller must delete, while the top tree is
    // only referenced and is given back with unref.
    if (snd_config_search_definition(top, "pcm", "default", &def) >= 0) {
      type = string_member(def, "type");
      playback = string_member(def, "playback.pcm");
      snd_config_delete(def);
    }
    snd_config_unref(top);
  }
  if (type == "asym") {
    if (playback.empty()) return std::unexpected(NoOutput::NotFound);
    PcmDevice device{playback, ""};
    // A sound card's PCM opened for capture records the card's input, not what it plays, so it is
    // refused. A PCM that fails to open here is still returned, and the error then shows when it
    // is opened for real.
    if (auto opened = open_pcm(device, Direction::Capture, SND_PCM_NONBLOCK); opened && on_sound_card((*opened)->pcm))
      return std::unexpected(NoOutput::NotRecordable);
    return device;
  }
  if (type == "pulse" || type == "pipewire") {
    PcmDevice monitor{kMonitorName, kMonitorConfig};
    // Only a probe: the PCM closes again at once, and the monitor is returned only if it could be
    // opened.
    if (open_pcm(monitor, Direction::Capture, SND_PCM_NONBLOCK)) return monitor;
  }
  return std::unexpected(NoOutput::NotFound);
}

util::Result<DeviceConfig> default_config(const PcmDevice& device, Direction direction) {
  // Non-blocking, so that a device in use gives an error instead of a wait. This PCM is closed on
  // return, and open_stream opens the device anew.
  auto opened = open_pcm(device, direction, SND_PCM_NONBLOCK);
  if (!opened) return std::unexpected(opened.error());
  snd_pcm_t* pcm = (*opened)->pcm;
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  if (int err = snd_pcm_hw_params_any(pcm, hw); err < 0) return util::fail(alsa_error(err));
  std::vector<FormatName> offered;
  std::vector<snd_pcm_format_t> offered_alsa;
  for (int f = 0; f <= SND_PCM_FORMAT_LAST; ++f) {
    auto format = static_cast<snd_pcm_format_t>(f);
    if (snd_pcm_hw_params_test_format(pcm, hw, format) == 0) {
      offered.push_back(format_name(format));
      offered_alsa.push_back(format);
    }
  }
  DeviceConfig config;
  config.format = choose_format(offered);
  // The format is fixed before channels and rate are asked for, as what a device offers for these
  // can depend on it.
  for (std::size_t i = 0; i < offered.size(); ++i)
    if (offered[i].name == config.format.name) snd_pcm_hw_params_set_format(pcm, hw, offered_alsa[i]);
  // Wishes, not demands: the two calls below overwrite them with the nearest values the device
  // has, so a mono microphone gives 1 channel. The parameters are never installed, only narrowed
  // down to read the result.
  unsigned channels = 2, rate = 48'000;
  int dir = 0;
  if (int err = snd_pcm_hw_params_set_channels_near(pcm, hw, &channels); err < 0)
    return util::fail(alsa_error(err));
  if (int err = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir); err < 0)
    return util::fail(alsa_error(err));
  config.channels = static_cast<std::uint16_t>(channels);
  config.sample_rate = rate;
  return config;
}

// What a stream's thread works with. Either on_data or fill is set, and start tells capture from
// playback by that. Once the thread runs, stop is the member that the owner changes from outside,
// hence the atomic.
struct Stream::Impl {
  std::unique_ptr<OpenPcm> pcm;
  DeviceConfig config;
  // In frames, not samples: a stereo block holds twice this many samples.
  snd_pcm_uframes_t block = 0;
  std::function<void(const SampleBlock&)> on_data;
  std::function<void(const MutableBlock&)> fill;
  ErrorHandler on_error;
  std::string thread_name;
  std::atomic<bool> stop{false};
  bool paced_to_wall_clock = false;
  std::thread thread;

  void report(int err) {
    if (on_error) on_error(alsa_error(err));
  }

  // A failed read or write: ALSA's recovery (an overrun or underrun restarts
  // the stream), then the error goes to the handler.
  void recover(int err) {
    int recovered = snd_pcm_recover(pcm->pcm, err, 1);
    // The handler gets the original error even when the recovery worked, so overruns and underruns
    // are reported too.
    report(err);
    // Without the pause, a device that cannot be recovered would make the loop spin.
    if (recovered < 0) std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMillis));
  }

  template <class T>
  static std::span<T> samples(std::vector<std::byte>& bytes, std::size_t count) {
    // A view, not a copy. The next block overwrites the same bytes, so on_data has to copy
    // whatever it wants to keep.
    return {reinterpret_cast<T*>(bytes.data()), count};
  }

  SampleBlock captured(std::vector<std::byte>& bytes, std::size_t count) {
    switch (config.format.format) {
      case SampleFormat::I16: return std::span<const std::int16_t>(samples<std::int16_t>(bytes, count));
      case SampleFormat::I32: return std::span<const std::int32_t>(samples<std::int32_t>(bytes, count));
      case SampleFormat::U16: return std::span<const std::uint16_t>(samples<std::uint16_t>(bytes, count));
      default: return std::span<const float>(samples<float>(bytes, count));
    }
  }

  MutableBlock writable(std::vector<std::byte>& bytes, std::size_t count) {
    switch (config.format.format) {
      case SampleFormat::I16: return samples<std::int16_t>(bytes, count);
      case SampleFormat::I32: return samples<std::int32_t>(bytes, count);
      case SampleFormat::U16: return samples<std::uint16_t>(bytes, count);
      default: return samples<float>(bytes, count);
    }
  }

  // Waits for the sample clock; false when the stream is stopping.
  bool paced(std::uint64_t frames_done, std::chrono::steady_clock::time_point started) {
    // A device with its own clock needs no pacing here, because snd_pcm_wait already holds the
    // thread back.
    if (!paced_to_wall_clock) return !stop;
    for (;;) {
      if (stop) return false;
      auto wait = pacing_wait(frames_done, config.sample_rate, std::chrono::steady_clock::now() - started);
      if (wait <= 0ns) return true;
      // Sleeps at most 100 ms at a time, so a long wait still notices the stop flag.
      std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(wait, std::chrono::milliseconds(kWaitMillis)));
    }
  }

  // One block read or written; false when the rest of this wake's blocks wait.
  bool transfer(bool capture, std::vector<std::byte>& bytes, std::size_t channels, std::uint64_t& frames_done) {
    if (!capture) fill(writable(bytes, block * channels));
    // Both calls count in frames; the samples handed to on_data are that count times the channels,
    // so 960 stereo frames are 1920 samples.
    snd_pcm_sframes_t n = capture ? snd_pcm_readi(pcm->pcm, bytes.data(), block)
                                  : snd_pcm_writei(pcm->pcm, bytes.data(), block);
    if (n == -EAGAIN) return false;
    if (n < 0) {
      recover(static_cast<int>(n));
      return false;
    }
    frames_done += static_cast<std::uint64_t>(n);
    if (capture && n > 0) on_data(captured(bytes, static_cast<std::size_t>(n) * channels));
    return true;
  }

  void run(bool capture) {
    // Linux allows 15 characters in a thread name and refuses a longer one outright.
    pthread_setname_np(pthread_self(), thread_name.substr(0, 15).c_str());
    const std::size_t channels = std::max<std::size_t>(config.channels, 1);
    // One buffer serves the stream for its whole life: 960 frames of stereo F32 take 960 * 2 * 4 =
    // 7680 bytes.
    std::vector<std::byte> bytes(block * channels * sample_bytes(config.format.format));
    // Playback writes each block as it is due, so live audio goes out as it comes.
    const std::uint64_t per_wake = capture ? kBlocksPerWake : 1;
    auto started = std::chrono::steady_clock::now();
    // For a capture without a clock, with blocks of 960 frames at 48000, the first wake comes when
    // 4 * 960 = 3840 frames are due, at 80 ms. It reads five blocks, 4800 frames, and the next
    // wake waits for 8640 frames, at 180 ms.
    std::uint64_t frames_done = 0;
    // Waiting until the wake's last block is due keeps every read within one
    // block of the clock.
    while (paced(frames_done + (per_wake - 1) * block, started)) {
      int ready = snd_pcm_wait(pcm->pcm, kWaitMillis);
      // Nothing was ready in 100 ms; going round again looks at the stop flag.
      if (ready == 0) continue;
      if (ready < 0) {
        recover(ready);
        continue;
      }
      for (std::uint64_t i = 0; i < per_wake && !stop; ++i)
        if (!transfer(capture, bytes, channels, frames_done)) break;
    }
    // Stops at once and discards what is still queued, where draining would first play it out.
    snd_pcm_drop(pcm->pcm);
  }
};

Stream::Stream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Stream::~Stream() {
  // Set before the join, which would otherwise wait for a loop that has no reason to end. The join
  // also waits for a callback in progress, so a stream must not be destroyed from its own
  // callback.
  impl_->stop = true;
  if (impl_->thread.joinable()) impl_->thread.join();
}

void Stream::start() {
  // The thread stays joinable after its loop has ended, so a stream runs at most once and a second
  // start does nothing.
  if (impl_->thread.joinable()) return;
  bool capture = static_cast<bool>(impl_->on_data);
  // The plain pointer stays valid because the destructor joins the thread before impl_ is
  // released.
  impl_->thread = std::thread([impl = impl_.get(), capture] { impl->run(capture); });
}

namespace {

// A device that blocks wakes its reader once `frames` are ready. Best effort:
// a device that refuses still delivers, only more often.
void wake_per_blocks(snd_pcm_t* pcm, snd_pcm_uframes_t frames) {
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm, sw) < 0) return;
  if (snd_pcm_sw_params_set_avail_min(pcm, sw, frames) < 0) return;
  snd_pcm_sw_params(pcm, sw);
}

util::Result<std::unique_ptr<Stream>> open_stream(const PcmDevice& device, const DeviceConfig& config,
                                                                Direction direction,
                                                                std::unique_ptr<Stream::Impl> impl) {
  auto format = alsa_format(config.format.format);
  if (!format || !is_stream_format(config.format.format))
    return util::fail("unsupported sample format " + config.format.name);
  // Blocking mode, unlike the probes above: a read waits until its block is complete.
  auto opened = open_pcm(device, direction, 0);
  if (!opened) return std::unexpected(opened.error());
  snd_pcm_t* pcm = (*opened)->pcm;
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = config.sample_rate;
  unsigned period_us = kBlockMillis * 1000;
  int dir = 0;
  // A step runs only if those before it succeeded, so the first error is the one reported. The
  // access, format and channels must match exactly, while the rate may be moved to the nearest
  // one.
  int err = snd_pcm_hw_params_any(pcm, hw);
  if (err >= 0) err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (err >= 0) err = snd_pcm_hw_params_set_format(pcm, hw, *format);
  if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm, hw, std::max<unsigned>(config.channels, 1));
  if (err >= 0) err = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir);
  // The period is only a wish, so its result is not kept in err and a refusal does not fail the
  // open.
  if (err >= 0) snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_us, &dir);
  if (err >= 0) err = snd_pcm_hw_params(pcm, hw);
  // Uses the rate the device granted, so it has to follow the rate step: 48000 gives 960 frames
  // and 44100 gives 882. At least 1, so that a block is never empty.
  const snd_pcm_uframes_t block = std::max<snd_pcm_uframes_t>(1, rate * kBlockMillis / 1000);
  // At 48000 that is 4800 frames, one wake per 100 ms.
  if (err >= 0 && direction == Direction::Capture) wake_per_blocks(pcm, block * kBlocksPerWake);
  if (err >= 0) err = snd_pcm_prepare(pcm);
  if (err < 0) return util::fail(alsa_error(err));
  impl->paced_to_wall_clock = has_no_clock(pcm);
  impl->pcm = std::move(*opened);
  impl->config = config;
  // The granted rate replaces the requested one, since pacing_wait turns frames into time with it.
  impl->config.sample_rate = rate;
  impl->block = block;
  return std::make_unique<Stream>(std::move(impl));
}

}  // namespace

util::Result<std::unique_ptr<Stream>> open_capture(const PcmDevice& device, const DeviceConfig& config,
                                                                 std::function<void(const SampleBlock&)> on_data,
                                                                 ErrorHandler on_error, std::string thread_name) {
  auto impl = std::make_unique<Stream::Impl>();
  // Has to be a callable function: start takes a stream with an empty on_data for playback.
  impl->on_data = std::move(on_data);
  impl->on_error = std::move(on_error);
  impl->thread_name = std::move(thread_name);
  return open_stream(device, config, Direction::Capture, std::move(impl));
}

util::Result<std::unique_ptr<Stream>> open_playback(const PcmDevice& device,
                                                                  const DeviceConfig& config,
                                                                  std::function<void(const MutableBlock&)> fill,
                                                                  ErrorHandler on_error, std::string thread_name) {
  auto impl = std::make_unique<Stream::Impl>();
  // on_data stays empty, which marks the stream as playback. fill is called for a whole block
  // right before that block is written.
  impl->fill = std::move(fill);
  impl->on_error = std::move(on_error);
  impl->thread_name = std::move(thread_name);
  return open_stream(device, config, Direction::Playback, std::move(impl));
}

}  // namespace trovik::audio

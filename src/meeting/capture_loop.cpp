#include "meeting/capture_loop.hpp"

#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <thread>

#include "meeting/levels.hpp"
#include "meeting/meeting_audio.hpp"
#include "meeting/transcription.hpp"
#include "runtime/runtime.hpp"
#include "util/log.hpp"

namespace trovik::meeting {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kTick = 120ms;
constexpr auto kChunkInterval = 1200ms;
constexpr auto kRateLimitedInterval = 8s;
constexpr auto kSilentAfter = 20s;
constexpr float kSilentPeak = 0.0025f;
constexpr auto kFinalWait = 15s;
constexpr auto kFinalPoll = 100ms;

void transcribe_chunk_task(const MeetingServices& services, const std::shared_ptr<std::atomic<std::uint32_t>>& failures) {
  auto done = transcribe_pending_audio(services);
  if (done) {
    // A silent step between sentences says nothing about the service.
    if (*done) *failures = 0;
    return;
  }
  std::uint32_t previous = failures->fetch_add(1);
  util::log_error("meeting", "transcription failed: " + util::peer_quote(done.error().message));
  if (previous >= 1) warn_meeting(services.emit, "Transcription is failing: " + done.error().message);
}

class CaptureLoop : public std::enable_shared_from_this<CaptureLoop> {
 public:
  CaptureLoop(MeetingServices services, Flag stop, Flag finished)
      : services_(std::move(services)), stop_(std::move(stop)), finished_(std::move(finished)),
        timer_(runtime::io()) {}

  void start() {
    last_chunk_ = started_ = Clock::now();
    schedule();
  }

 private:
  void schedule() {
    timer_.expires_after(kTick);
    timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (!ec) self->tick();
    });
  }

  void meter(const std::pair<audio::SharedAudioBuffer, audio::SharedAudioBuffer>& buffers) {
    const auto& [system, mic] = buffers;
    track_noise_floor(mic);
    track_noise_floor(system);
    nlohmann::ordered_json levels;
    levels["mic"] = audio_level(mic);
    levels["system"] = audio_level(system);
    services_.emit_to_shown("meeting-level", levels);
    if (warned_silent_ || !mic || Clock::now() - started_ <= kSilentAfter) return;
    float peak;
    {
      std::lock_guard lock(mic->mutex);
      peak = mic->peak;
    }
    if (peak >= kSilentPeak) return;
    warned_silent_ = true;
    warn_meeting(services_.emit, silent_microphone_warning(microphone_device_name()));
  }

  void tick() {
    bool stopping = stop_->load();
    auto buffers = meeting_audio_buffers();
    if (buffers) meter(*buffers);
    if (!stopping && meeting_is_streaming()) {
      last_chunk_ = Clock::now();
      return schedule();
    }
    if (!stopping) {
      auto quiet = [&] { return tail_is_quiet(buffers->first) && tail_is_quiet(buffers->second); };
      CutInputs in{Clock::now() - last_chunk_, transcription_rate_limited(), transcriptions_running(),
                   buffers.has_value(), quiet};
      if (!should_cut(in)) return schedule();
    }
    last_chunk_ = Clock::now();
    if (!stopping) {
      runtime::spawn_blocking([services = services_, failures = failures_] { transcribe_chunk_task(services, failures); });
      return schedule();
    }
    runtime::spawn_blocking([self = shared_from_this()] { self->final_step(); });
  }

  void final_step() {
    if (auto done = transcribe_pending_audio(services_); !done)
      util::log_error("meeting", "final transcription failed: " + util::peer_quote(done.error().message));
    auto deadline = Clock::now() + kFinalWait;
    while (transcriptions_running() != 0 && Clock::now() < deadline) std::this_thread::sleep_for(kFinalPoll);
    finished_->store(true);
  }

  MeetingServices services_;
  Flag stop_, finished_;
  boost::asio::steady_timer timer_;
  Clock::time_point last_chunk_, started_;
  bool warned_silent_ = false;
  std::shared_ptr<std::atomic<std::uint32_t>> failures_ = std::make_shared<std::atomic<std::uint32_t>>(0);
};

}  // namespace

bool should_cut(const CutInputs& in) {
  if (in.since_last_cut < (in.rate_limited ? std::chrono::steady_clock::duration(kRateLimitedInterval)
                                           : std::chrono::steady_clock::duration(kChunkInterval)))
    return false;
  if (in.steps_running > 2) return false;
  bool waits_for_pause = std::chrono::duration_cast<std::chrono::seconds>(in.since_last_cut).count() <= 4;
  return !(waits_for_pause && in.capturing && !in.tails_quiet());
}

std::string silent_microphone_warning(const std::string& device_name) {
  std::string part = device_name.empty() ? "" : " (\"" + device_name + "\")";
  return "Your microphone" + part +
         " is almost silent - it may be muted or the wrong input. Check the input device in your desktop's sound "
         "settings (Settings \u2192 Sound \u2192 Input on GNOME), then restart the session.";
}

void run_meeting_capture(const MeetingServices& services, Flag stop, Flag capture_finished) {
  std::make_shared<CaptureLoop>(services, std::move(stop), std::move(capture_finished))->start();
}

}  // namespace trovik::meeting

/*
 * Streams captured audio over a WebSocket in a chain of timed ticks. tick drains both buffers and
 * sends audio, a keep-alive or nothing; after_send then arms the timer for the next tick or closes
 * the stream. The next tick is scheduled after the send has reported back, so ticks do not
 * overlap. Each pending callback holds a shared pointer to the sender, which keeps it alive until
 * the chain ends. The owner steers it through two flags that are read at the start of a tick.
 */
#include "meeting_stream/live_audio_sender.hpp"

#include <algorithm>
#include <cmath>

#include "runtime/runtime.hpp"

namespace trovik::meeting_stream {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kTick{100};
constexpr std::chrono::milliseconds kKeepAliveAfter{8'000};
constexpr std::uint32_t kWireRate = 16'000;

void put_sample(std::string& out, float x) {
  auto v = static_cast<std::uint16_t>(encode_pcm_sample(x));
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

}  // namespace

std::int16_t encode_pcm_sample(float x) {
  // Tested first because clamp passes such a value through, and converting it to an integer is
  // undefined. Otherwise 1.0 gives 32767, -1.0 gives -32767 and 0.5 gives 16383.
  if (std::isnan(x)) return 0;
  return static_cast<std::int16_t>(std::trunc(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
}

std::string live_audio_payload(std::span<const float> mic, std::span<const float> system, bool multichannel) {
  std::string out;
  if (multichannel) {
    // Padding keeps the two channels paired: 3 microphone and 2 system samples make 12 bytes, the
    // last pair ending in a zero sample.
    std::size_t frames = std::max(mic.size(), system.size());
    out.reserve(frames * 4);
    for (std::size_t i = 0; i < frames; ++i) {
      put_sample(out, i < mic.size() ? mic[i] : 0.0f);
      put_sample(out, i < system.size() ? system[i] : 0.0f);
    }
    return out;
  }
  // The sides are not mixed: when the microphone has samples, the system side's are left out of
  // this payload.
  std::span<const float> side = mic.empty() ? system : mic;
  out.reserve(side.size() * 2);
  for (float x : side) put_sample(out, x);
  return out;
}

LiveAudioSender::LiveAudioSender(std::shared_ptr<net::WebSocketClient> ws, audio::SharedAudioBuffer mic,
                                 audio::SharedAudioBuffer system, std::shared_ptr<std::atomic<bool>> stop,
                                 bool multichannel)
    : ws_(std::move(ws)),
      mic_(std::move(mic)),
      system_(std::move(system)),
      stop_(std::move(stop)),
      multichannel_(multichannel),
      timer_(runtime::io()) {}

// Create senders through here: tick calls shared_from_this, which needs an owning shared pointer.
std::shared_ptr<LiveAudioSender> LiveAudioSender::start(std::shared_ptr<net::WebSocketClient> ws,
                                                        audio::SharedAudioBuffer mic, audio::SharedAudioBuffer system,
                                                        std::shared_ptr<std::atomic<bool>> stop, bool multichannel) {
  auto sender = std::make_shared<LiveAudioSender>(std::move(ws), std::move(mic), std::move(system), std::move(stop),
                                                  multichannel);
  // Set before the first tick is spawned, since tick reads last_send_ to time the keep-alive.
  sender->deadline_ = sender->last_send_ = Clock::now();
  runtime::spawn([sender] { sender->tick(); });
  return sender;
}

void LiveAudioSender::tick() {
  if (cancelled_) {
    finished_ = true;
    return;
  }
  // Read before the buffers are drained, so audio captured up to the stop still goes out ahead of
  // "CloseStream".
  bool stopping = stop_->load();
  auto mic = drain_resampled(mic_, kWireRate);
  auto system = drain_resampled(system_, kWireRate);
  std::string payload = live_audio_payload(mic, system, multichannel_);
  auto self = shared_from_this();
  // A failed send ends the chain here, with no further tick. A successful one of either kind
  // restarts the keep-alive wait.
  auto sent = [self, stopping](bool ok) {
    if (!ok) {
      self->finished_ = true;
      return;
    }
    self->last_send_ = Clock::now();
    self->after_send(stopping);
  };
  if (!payload.empty()) {
    ws_->send(net::WsKind::Binary, std::move(payload), sent);
  } else if (Clock::now() - last_send_ > kKeepAliveAfter) {
    ws_->send(net::WsKind::Text, R"({"type":"KeepAlive"})", sent);
  } else {
    after_send(stopping);
  }
}

void LiveAudioSender::after_send(bool stopping) {
  // Uses the value read by the tick, not the current flag: a stop that arrives after the drain
  // gets one more tick for the remaining audio.
  if (!stopping) return schedule_next();
  ws_->send(net::WsKind::Text, R"({"type":"CloseStream"})", [self = shared_from_this()](bool) { self->finished_ = true; });
}

void LiveAudioSender::schedule_next() {
  // A late tick is not made up: the ticks after it keep their period from it.
  deadline_ += kTick;
  // If the deadline is 500 ms and the clock shows 730, the next tick comes at 730 and the one
  // after is due at 830, with no burst to catch up.
  if (auto now = Clock::now(); deadline_ < now) deadline_ = now;
  timer_.expires_at(deadline_);
  timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (!ec) self->tick();
  });
}

}  // namespace trovik::meeting_stream

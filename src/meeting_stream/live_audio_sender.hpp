#pragma once
// The sending side of a live connection: every 100 ms the audio captured
// since the last tick, as 16-bit PCM at 16 kHz (both sides interleaved,
// microphone first, when there are two); a keep-alive after 8 s without a
// message; "CloseStream" once the meeting stops.
#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "audio/audio_buffer.hpp"
#include "net/websocket_client.hpp"

namespace trovik::meeting_stream {

// trunc(clamp(x, -1, 1) x 32767); a value that is no number gives 0.
std::int16_t encode_pcm_sample(float x);
// Little-endian PCM of one side, or both interleaved with the shorter padded.
std::string live_audio_payload(std::span<const float> mic, std::span<const float> system, bool multichannel);

class LiveAudioSender : public std::enable_shared_from_this<LiveAudioSender> {
 public:
  // Starts ticking on the runtime's task threads; the first tick comes at once.
  static std::shared_ptr<LiveAudioSender> start(std::shared_ptr<net::WebSocketClient> ws,
                                                audio::SharedAudioBuffer mic, audio::SharedAudioBuffer system,
                                                std::shared_ptr<std::atomic<bool>> stop, bool multichannel);
  // After "CloseStream", a failed send or cancel().
  bool finished() const { return finished_; }
  // Ends the sender at its next tick without sending anything more.
  void cancel() { cancelled_ = true; }

  LiveAudioSender(std::shared_ptr<net::WebSocketClient> ws, audio::SharedAudioBuffer mic,
                  audio::SharedAudioBuffer system, std::shared_ptr<std::atomic<bool>> stop, bool multichannel);

 private:
  void tick();
  void after_send(bool stopping);
  void schedule_next();

  std::shared_ptr<net::WebSocketClient> ws_;
  audio::SharedAudioBuffer mic_, system_;
  std::shared_ptr<std::atomic<bool>> stop_;
  bool multichannel_;
  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point last_send_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> cancelled_{false};
};

}  // namespace trovik::meeting_stream

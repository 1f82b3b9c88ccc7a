#pragma once
// Live transcription of a meeting through the streaming speech-to-text
// service: a short-lived token from the backend, one WebSocket connection at a
// time (three failed ones give up), results turned into interim texts and
// transcript entries.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_buffer.hpp"
#include "backend/backend_client.hpp"

namespace trovik::meeting_stream {

inline constexpr const char* kLiveDroppedWarning =
    "Live transcription dropped - continuing with chunked transcription (a few seconds behind).";

// What the meeting does with the results.
struct LiveHooks {
  std::function<void(const std::string& speaker, const std::string& text)> append;   // a committed text
  std::function<void(const std::string& speaker, const std::string& text)> partial;  // the interim text
  std::function<void()> dropped;  // the third failed connection
  std::function<std::vector<std::string>()> glossary;
};

struct LiveInputs {
  backend::BackendClient backend;
  audio::SharedAudioBuffer mic;     // either may be absent
  audio::SharedAudioBuffer system;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> streaming;  // set while a connection is up
  std::string service_url;                        // "wss://host[:port]"
  std::string extra_ca_file;
};

// Runs until the meeting stops or live transcription gives up; blocks, so it
// runs on the blocking pool.
void run_live_transcription(const LiveInputs& inputs, const LiveHooks& hooks);

// The listening address: path, fixed parameters and one keyterm per term.
std::string listen_url(const std::string& service_url, const std::string& model, int channels,
                       const std::vector<std::string>& key_terms);

// The results of one connection: the finals of each channel not yet
// committed, and what each message means for the transcript.
class LiveResults {
 public:
  LiveResults(bool multichannel, std::string single_speaker, const LiveHooks& hooks)
      : multichannel_(multichannel), single_speaker_(std::move(single_speaker)), hooks_(hooks) {}

  // One text message while connected; false for an "Error" message, which
  // ends the connection.
  bool on_message(const std::string& text);
  // One message while the stop drain runs: only finals are kept.
  void on_drain_message(const std::string& text);
  // Commits a channel's pending finals and clears its interim text.
  void commit(int channel);
  std::string speaker(int channel) const;

 private:
  bool multichannel_;
  std::string single_speaker_;
  const LiveHooks& hooks_;
  std::string pending_[2];
};

}  // namespace trovik::meeting_stream

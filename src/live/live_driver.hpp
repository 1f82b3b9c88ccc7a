#pragma once
// One connection of a live session: connect, set up, stream frames, read the
// service's messages, run its tool calls, and decide how the connection ends.
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "live/live_session_state.hpp"
#include "live/live_turn.hpp"
#include "live/live_voice.hpp"

namespace trovik::platform {
class App;
}
namespace trovik::backend {
struct BackendClient;
}

namespace trovik::live {

struct LiveToken {
  std::string token, ws_url, model, system;
};

namespace outcome {
struct Finished {
  std::string text;
};
struct Stopped {};
struct Dropped {
  std::string reason;
};
struct SetupRefused {
  std::string reason;
};
struct Failed {
  std::string text;
};
}  // namespace outcome
using LiveDriveOutcome =
    std::variant<outcome::Finished, outcome::Stopped, outcome::Dropped, outcome::SetupRefused, outcome::Failed>;

struct LiveDriveInput {
  LiveClock::time_point session_start;
  platform::App* app = nullptr;
  const backend::BackendClient* backend = nullptr;
  std::string source;
  std::string task;
  LiveToken token;
  nlohmann::json declarations;
  bool voice = false;
  LiveSpeaker* speaker = nullptr;  // voice sessions whose speaker started
  LiveMic* mic = nullptr;          // voice sessions whose microphone opened
  std::chrono::milliseconds idle_limit = kLiveIdleLimit;
};

LiveDriveOutcome drive_live_session(const LiveDriveInput& in, LiveSessionState& state, bool& task_sent);

}  // namespace trovik::live

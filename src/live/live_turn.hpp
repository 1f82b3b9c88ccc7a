#pragma once
// What the driver does when the model ends a turn without acting, and when a
// model that waits for the user has waited too long.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "live/live_session_state.hpp"

namespace trovik::live {

using LiveClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kLiveIdleLimit{150};
// No session runs or reconnects past this age.
inline constexpr std::chrono::seconds kLiveSessionLimit{1680};

enum class TurnAction { WaitForUser, Nudge, End };

struct LiveTurnState {
  std::optional<LiveClock::time_point> idle_since;  // the model waits for the user
  std::uint32_t nudges = 0;                         // since the model last acted or the user last wrote
};

// Applies the decision to `turn` (idle clock, nudge count) and says what to send.
TurnAction live_turn_decision(std::string_view model_text, bool voice, LiveTurnState& turn, LiveClock::time_point now);
bool live_idle_expired(const LiveTurnState& turn, LiveClock::time_point now,
                       std::chrono::milliseconds limit = kLiveIdleLimit);

// The trimmed `last_said`, or "Live session ended." for none.
std::string live_silent_end_text(const LiveSessionState& state);
std::string live_idle_end_text(const LiveSessionState& state);
// The session's answer after `task_done`.
std::string live_final_text(const LiveSessionState& state);
// The text with what was done so far, and the model's last words.
std::string live_progress_summary(const std::string& text, const LiveSessionState& state);

}  // namespace trovik::live

/*
 * Decides what follows a model turn that made no call, and builds the texts a session ends with.
 * live_turn_decision writes the idle clock and the nudge count into LiveTurnState, and
 * live_idle_expired later reads that clock. The text functions only read LiveSessionState, falling
 * back on the model's last words where a summary is missing.
 */
#include "live/live_turn.hpp"

#include "agent/tool_base/outcome.hpp"
#include "util/text.hpp"

namespace trovik::live {

namespace {

std::string trimmed(std::string_view text) { return std::string(util::trim_unicode(text)); }

}  // namespace

TurnAction live_turn_decision(std::string_view model_text, bool voice, LiveTurnState& turn, LiveClock::time_point now) {
  std::string text = trimmed(model_text);
  // Waiting leaves the nudge count alone. Empty text never waits, even in a voice session, since
  // the user was given nothing to answer.
  if ((!text.empty() && text.back() == '?') || (!text.empty() && voice)) {
    turn.idle_since = now;
    return TurnAction::WaitForUser;
  }
  // With no reset in between, two such turns are nudged and the third ends the session.
  if (turn.nudges < 2) {
    ++turn.nudges;
    return TurnAction::Nudge;
  }
  return TurnAction::End;
}

bool live_idle_expired(const LiveTurnState& turn, LiveClock::time_point now, std::chrono::milliseconds limit) {
  return turn.idle_since && now - *turn.idle_since > limit;
}

std::string live_silent_end_text(const LiveSessionState& state) {
  std::string said = trimmed(state.last_said);
  return said.empty() ? "Live session ended." : said;
}

std::string live_idle_end_text(const LiveSessionState& state) {
  return trimmed(state.last_said) + " (No answer came, so the live session ended.)";
}

std::string live_final_text(const LiveSessionState& state) {
  std::string text = trimmed(state.done_summary.value_or(""));
  if (text.empty()) text = trimmed(state.last_said);
  return state.done_success ? text : "Could not finish: " + text;
}

std::string live_progress_summary(const std::string& text, const LiveSessionState& state) {
  if (state.actions.empty()) return text;
  std::string last;
  // Keeps the newest 12 entries: with 15 actions it starts at index 3. The count in the text is
  // action_count, which also includes calls refused at the limit.
  std::size_t from = state.actions.size() > 12 ? state.actions.size() - 12 : 0;
  for (std::size_t i = from; i < state.actions.size(); ++i) last += (i == from ? "" : "; ") + state.actions[i];
  std::string said = trimmed(state.last_said);
  std::string spoken = said.empty() ? "" : " Nolari last said: \"" + agent::truncate_with_total(said, 300) + "\"";
  return text + " " + std::to_string(state.action_count) + " action(s) were taken; the last ones: " + last + "." + spoken;
}

}  // namespace trovik::live

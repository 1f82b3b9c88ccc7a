#pragma once
#include <string>

#include "dispatch/events.hpp"
#include "platform/app.hpp"

namespace trovik {

// A global shortcut that could not be taken, as the settings page shows it.
struct ShortcutUnavailable {
  std::string id;
  std::string shortcut;
  std::string error;
};
const dispatch::Fields<ShortcutUnavailable>& record_fields(const ShortcutUnavailable*);

inline const dispatch::Event<void> kCaptureAnalyze{"capture-analyze"};
inline const dispatch::Event<void> kMeetingHotkey{"meeting-hotkey"};
inline const dispatch::Event<ShortcutUnavailable> kShortcutUnavailable{"shortcut-unavailable"};
// The copilot bar's assist: "screen" or "suggest".
inline const dispatch::Event<std::string> kCopilotAssist{"copilot-assist"};

void trigger_ask_at_cursor(platform::App& app);
void toggle_copilot_bar(platform::App& app);
void hide_copilot_bar(platform::App& app);
void emit_copilot_assist(platform::App& app, const std::string& mode);
// Runs the overlay switch's toggle as a detached task.
void spawn_toggle_ai_active(platform::App& app);

// Parses and registers the six global shortcuts in their order and reports
// each outcome. A built-in combination that does not parse is fatal.
void register_global_shortcuts(platform::App& app);

}  // namespace trovik

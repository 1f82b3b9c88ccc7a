#pragma once
// The assistant switch and the commands that shape the "overlay" window.
#include <cstdint>
#include <optional>

#include "dispatch/events.hpp"
#include "hover/cursor_context.hpp"
#include "platform/app.hpp"

namespace trovik::overlay {

// The assistant switch's new value, to every window.
inline const dispatch::Event<bool> kAiState{"ai-state"};
// To the overlay when the switch turns on (its greeting).
inline const dispatch::Event<bool> kAiToast{"ai-toast"};
// To the overlay opened as a panel at the pointer.
inline const dispatch::Event<hover::HoverPayload> kTriggerAsk{"trigger-ask"};

// What a new switch value does to the windows; does not store it.
void apply_ai_active(platform::App& app, bool on);
bool toggle_ai_active_state(platform::App& app);
// Opens the overlay as a panel at the pointer, with "trigger-ask".
void trigger_ask_task(platform::App& app);

// One side of the pill: clamped to [24, 120] and rounded; not-a-number gives 0.
std::uint32_t pill_side(double v);

struct PanelSpot {
  std::int32_t x;
  std::int32_t y;
};
struct PanelMonitor {
  std::int32_t x, y, width, height;
  double scale;
};
// Where a panel at (px, py) of w x h stands to stay on the monitor.
PanelSpot keep_panel_on_monitor(std::int32_t px, std::int32_t py, std::int32_t w, std::int32_t h,
                                const PanelMonitor& m);

void register_overlay_commands();

}  // namespace trovik::overlay

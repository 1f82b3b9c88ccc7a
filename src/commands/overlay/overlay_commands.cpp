#include "commands/overlay/overlay_commands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "dispatch/app_state.hpp"
#include "dispatch/events.hpp"
#include "hover/ask_target.hpp"
#include "hover/cursor_context.hpp"
#include "hover/overlay_state.hpp"
#include "hover/placement.hpp"
#include "input/pointer.hpp"
#include "dispatch/lifecycle.hpp"
#include "dispatch/single_flight.hpp"
#include "dispatch/typed_command.hpp"
#include "platform/monitors.hpp"
#include "platform/window_ops.hpp"
#include "prefs/window_prefs.hpp"
#include "util/log.hpp"

namespace trovik::overlay {
namespace {

using platform::ask_window;
using platform::Window;

const platform::EventTarget kOverlay{platform::EventTarget::Kind::Window, "overlay"};

void resize_overlay(platform::App& app, int w, int h) {
  ask_window(app, "overlay", [w, h](Window& win) { win.set_size(w, h); });
}

void remember_switch(bool on) {
  auto saved = update_window_prefs([on](WindowPrefs& prefs) {
    if (prefs.ocella_on == on) return false;
    prefs.ocella_on = on;
    return true;
  });
  if (!saved) util::log_warn("prefs", "could not remember Nolari Ocella: " + saved.error().message);
}

int logical_side(std::optional<double> asked, int fallback) {
  if (!asked || !std::isfinite(*asked)) return fallback;
  return int(std::clamp(std::round(*asked), 1.0, 100000.0));
}

std::optional<PanelMonitor> panel_monitor(const Window& w, std::pair<int, int> pos) {
  auto m = platform::monitor_at_point(pos.first + 24, pos.second + 24);
  if (!m) m = platform::current_monitor(w);
  if (!m) return std::nullopt;
  return PanelMonitor{m->x, m->y, m->width, m->height, m->scale};
}

void expand(platform::App& app, int width, int height) {
  hover::follow_cursor = false;
  app.state<AppState>()->overlay_expanded.set(true);
  resize_overlay(app, width, height);
  ask_window(app, "overlay", [](Window& w) {
    auto pos = w.outer_position();
    auto size = w.outer_size_physical();
    if (auto m = panel_monitor(w, pos)) {
      auto spot = keep_panel_on_monitor(pos.first, pos.second, size.width, size.height, *m);
      if (spot.x != pos.first || spot.y != pos.second) w.set_outer_position(spot.x, spot.y);
    }
    w.show();
    lifecycle::apply_window_effects(w);
    w.set_focus();
  });
}

void collapse(platform::App& app) {
  app.state<AppState>()->overlay_expanded.set(false);
  ask_window(app, "overlay", [](Window& w) {
    w.hide();
    w.set_size(380, 64);
  });
}

// Decided on the GUI thread: an expand or ask queued before this hide has
// already set the flag there, and must not be undone.
void hide_unless_panel(platform::App& app) {
  auto state = app.state<AppState>();
  ask_window(app, "overlay", [state](Window& w) {
    if (!state->overlay_expanded.get()) w.hide();
  });
}

// One switch change at a time, stored and applied together: two quick
// toggles must remember and show the value they leave behind.
std::mutex switch_mutex;

bool set_switch(platform::App& app, bool active) {
  std::lock_guard lock(switch_mutex);
  app.state<AppState>()->ai_active.set(active);
  apply_ai_active(app, active);
  return active;
}

struct SetAiActiveArgs {
  bool active = false;
};
const dispatch::Fields<SetAiActiveArgs>& record_fields(const SetAiActiveArgs*) {
  static const dispatch::Fields<SetAiActiveArgs> fields{"SetAiActiveArgs", {{"active", &SetAiActiveArgs::active}}};
  return fields;
}

struct ExpandOverlayArgs {
  std::optional<double> width;
  std::optional<double> height;
};
const dispatch::Fields<ExpandOverlayArgs>& record_fields(const ExpandOverlayArgs*) {
  using A = ExpandOverlayArgs;
  static const dispatch::Fields<A> fields{"ExpandOverlayArgs", {{"width", &A::width}, {"height", &A::height}}};
  return fields;
}

struct OverlayPillSizeArgs {
  double width = 0;
  double height = 0;
};
const dispatch::Fields<OverlayPillSizeArgs>& record_fields(const OverlayPillSizeArgs*) {
  using A = OverlayPillSizeArgs;
  static const dispatch::Fields<A> fields{"OverlayPillSizeArgs", {{"width", &A::width}, {"height", &A::height}}};
  return fields;
}

struct WindowFrameArgs {
  bool dark = false;
};
const dispatch::Fields<WindowFrameArgs>& record_fields(const WindowFrameArgs*) {
  static const dispatch::Fields<WindowFrameArgs> fields{"WindowFrameArgs", {{"dark", &WindowFrameArgs::dark}}};
  return fields;
}

}  // namespace

void apply_ai_active(platform::App& app, bool on) {
  remember_switch(on);
  if (on) {
    hover::follow_cursor = false;
    resize_overlay(app, 200, 56);
    auto [x, y] = input::get_cursor_position();
    // The leave rule measures from here, or the notice would go at once
    // when the pointer moved while the assistant was off.
    hover::last_overlay_x = x;
    hover::last_overlay_y = y;
    hover::show_overlay_near(app, x, y);
    dispatch::emit_to(app, kOverlay, kAiToast, true);
  } else {
    app.state<AppState>()->overlay_expanded.set(false);
    ask_window(app, "overlay", [](Window& w) { w.hide(); });
  }
  dispatch::emit(app, kAiState, on);
}

bool toggle_ai_active_state(platform::App& app) {
  std::lock_guard lock(switch_mutex);
  bool now = app.state<AppState>()->ai_active.update([](bool& v) { return v = !v; });
  apply_ai_active(app, now);
  return now;
}

void trigger_ask_task(platform::App& app) {
  auto [x, y] = input::get_cursor_position();
  auto context = hover::read_ask_target(x, y);
  auto element = hover::element_at(x, y);
  app.state<AppState>()->overlay_expanded.set(true);
  resize_overlay(app, 440, 380);
  hover::show_overlay_near(app, x, y);
  ask_window(app, "overlay", [](Window& w) { w.set_focus(); });
  dispatch::emit_to(app, kOverlay, kTriggerAsk, {std::move(context), std::move(element), x, y});
}

std::uint32_t pill_side(double v) {
  if (std::isnan(v)) return 0;
  return std::uint32_t(std::round(std::clamp(v, 24.0, 120.0)));
}

PanelSpot keep_panel_on_monitor(std::int32_t px, std::int32_t py, std::int32_t w, std::int32_t h,
                                const PanelMonitor& m) {
  std::int32_t bottom = std::isnan(m.scale) ? 0 : std::int32_t(std::clamp(std::trunc(48 * m.scale), -2147483648.0,
                                                                             2147483647.0));
  return {std::max(m.x + 8, std::min(px, m.x + m.width - w - 8)), std::max(m.y + 8, std::min(py, m.y + m.height - h - bottom))};
}

void register_overlay_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  dispatch::register_commands({
      dispatch::command("set_ai_active", Thread::Blocking,
                        [](Invocation& inv, const SetAiActiveArgs& a) { return set_switch(inv.app(), a.active); }),
      dispatch::command("get_ai_active", Thread::Blocking,
                        [](Invocation& inv) { return inv.app().state<AppState>()->ai_active.get(); }),
      dispatch::command("toggle_ai_active", Thread::Blocking,
                        [](Invocation& inv) { return toggle_ai_active_state(inv.app()); }),
      dispatch::command("expand_overlay", Thread::Blocking,
                        [](Invocation& inv, const ExpandOverlayArgs& a) {
                          expand(inv.app(), logical_side(a.width, 420), logical_side(a.height, 360));
                        }),
      dispatch::command("collapse_overlay", Thread::Blocking, [](Invocation& inv) { collapse(inv.app()); }),
      dispatch::command("hide_overlay", Thread::Blocking, [](Invocation& inv) { hide_unless_panel(inv.app()); }),
      dispatch::command("overlay_pill_size", Thread::Gui,
                        [](const OverlayPillSizeArgs& a) {
                          hover::pill_width = pill_side(a.width);
                          hover::pill_height = pill_side(a.height);
                        }),
      dispatch::command("window_frame", Thread::Gui, [](const WindowFrameArgs&) { return false; }),
      dispatch::single_flight("get_cursor_context",
                              [] {
                                auto [x, y] = input::get_cursor_position();
                                return hover::read_cursor_context(x, y);
                              }),
  });
}

}  // namespace trovik::overlay

#include "hover/dwell.hpp"

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "dispatch/app_state.hpp"
#include "hover/overlay_state.hpp"
#include "input/input_hold.hpp"
#include "input/pointer.hpp"
#include "platform/window_ops.hpp"
#include "runtime/runtime.hpp"

namespace trovik::hover {

using platform::ask_window;
namespace {

using std::chrono::milliseconds;

constexpr std::int32_t kRestSlack = 6;
constexpr std::int32_t kLeaveDistance = 341;
constexpr std::int32_t kSameDwell = 48;
constexpr milliseconds kRestTime{450};
constexpr milliseconds kTick{90};
constexpr milliseconds kOffWait{400};
constexpr std::size_t kCommNameBytes = 15;

std::string lower(const std::string& text) {
  gchar* folded = g_utf8_strdown(text.c_str(), gssize(text.size()));
  std::string out = folded ? folded : text;
  g_free(folded);
  return out;
}

Point pointer() {
  auto [x, y] = input::get_cursor_position();
  return {x, y};
}

void leave_rule(platform::App& app, Point p) {
  Point last{last_overlay_x.load(), last_overlay_y.load()};
  if (distance(p, last) < kLeaveDistance) return;
  bool was_following = follow_cursor.exchange(false);
  ask_window(app, "overlay", [was_following](platform::Window& w) {
    if (was_following || w.is_visible()) w.hide();
  });
}

bool on_window(platform::Window& w, Point p) {
  if (!w.is_visible()) return false;
  auto [x, y] = w.outer_position();
  auto size = w.outer_size_physical();
  return x <= p.x && p.x <= x + size.width && y <= p.y && p.y <= y + size.height;
}

// Sizes the overlay as the pill, unless the ask shortcut has opened it as a
// panel since this pass looked, or the pointer rests on the pill itself
// (after following it there): then the dwell is dropped.
bool size_as_pill(platform::App& app, Point p) {
  auto state = app.state<AppState>();
  int w = int(pill_width.load()), h = int(pill_height.load());
  auto sized = ask_window(app, "overlay", [&](platform::Window& win) {
    if (state->overlay_expanded.get() || on_window(win, p)) return false;
    win.set_size(w, h);
    return true;
  });
  return sized.value_or(true);
}

void show_dwell(platform::App& app, Point p, CursorContext context) {
  auto element = element_at(p.x, p.y);
  if (!size_as_pill(app, p)) return;
  last_overlay_x = p.x;
  last_overlay_y = p.y;
  show_overlay_near(app, p.x, p.y);
  follow_cursor = true;
  dispatch::emit_to(app, {platform::EventTarget::Kind::Window, "overlay"}, kHoverDwell,
                    {std::move(context), std::move(element), p.x, p.y});
}

struct Watcher {
  platform::App& app;
  std::string own_name;
  DwellRules rules;

  // The timer wakes on the task threads; a pass runs children (xdotool) and
  // waits for the GUI thread, so it runs on the blocking pool.
  void next(milliseconds wait, const std::shared_ptr<Watcher>& self) {
    runtime::after(wait, [self] { runtime::spawn_blocking([self] { self->pass(self); }); });
  }

  void pass(const std::shared_ptr<Watcher>& self) {
    auto state = app.state<AppState>();
    if (!state || !state->ai_active.get()) return next(kTick + kOffWait, self);
    if (state->overlay_expanded.get()) return next(kTick, self);
    Point p = pointer();
    auto verdict = rules.pass(p, DwellClock::now(), [] { return input::recent_input_holder().has_value(); });
    if (verdict == DwellRules::Verdict::Moved) leave_rule(app, p);
    if (verdict == DwellRules::Verdict::Fire) {
      Point q = pointer();
      auto context = read_cursor_context(q.x, q.y);
      if (rules.accept(own_name, context, p)) show_dwell(app, p, std::move(context));
    }
    next(kTick, self);
  }
};

}  // namespace

DwellRules::Verdict DwellRules::pass(Point p, DwellClock::time_point now,
                                     const std::function<bool()>& recent_agent_input) {
  if (distance(p, anchor_) > kRestSlack) {
    anchor_ = p;
    rest_start_ = now;
    fired_ = false;
    return Verdict::Moved;
  }
  if (fired_) return Verdict::Wait;
  if (recent_agent_input()) {
    fired_ = true;
    return Verdict::Wait;
  }
  if (std::chrono::duration_cast<milliseconds>(now - rest_start_) < kRestTime) return Verdict::Wait;
  fired_ = true;
  return Verdict::Fire;
}

bool DwellRules::accept(const std::string& own_process_name, const CursorContext& context, Point p) {
  if (!own_process_name.empty() && own_process_name == lower(context.process_name)) return false;
  if (context.process_name.empty() && context.window_title.empty()) return false;
  if (distance(p, last_dwell_) < kSameDwell) return false;
  last_dwell_ = p;
  return true;
}

std::string own_process_name() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  std::string name = lower(exe.filename().string());
  if (name.size() > kCommNameBytes) name.resize(kCommNameBytes);
  return name;
}

void hover_dwell_task(platform::App& app, std::string own_name) {
  auto watcher = std::make_shared<Watcher>(Watcher{app, std::move(own_name), DwellRules(pointer(), DwellClock::now())});
  watcher->next(kTick, watcher);
}

}  // namespace trovik::hover

/*
 * Shows one "shield" banner for all working runs, each known by its source, and holds Escape as a
 * global key that stops them. begin_working_banner records a task and may show the banner at once;
 * show_working_banner adds the source, and end_working_banner takes it out again. The first source
 * in and the last one out call start_escape_sync, which matches the key to banner_count on another
 * thread. When the last source ends, a banner the user dragged has its place saved for the next
 * time.
 */
#include "shield/banner.hpp"

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "dispatch/lifecycle.hpp"
#include "dispatch/slots.hpp"
#include "input/pointer.hpp"
#include "platform/plugins/global_shortcut.hpp"
#include "platform/window_ops.hpp"
#include "dispatch/events.hpp"
#include "prefs/window_prefs.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace trovik::shield {
namespace {

using platform::Window;

constexpr std::size_t kTaskChars = 80;
const platform::Hotkey kEscape{0, "Escape"};

struct Tasks {
  std::mutex lock;
  // The full task text by source, filled before the banner shows so that a later show can find it.
  std::map<std::string, std::string> by_source;
};
Tasks& banner_tasks() {
  static Tasks t;
  return t;
}

struct Sources {
  std::mutex lock;
  // Decides whether a show or an end counts: banner_count changes only when a source enters or
  // leaves this set.
  std::set<std::string> shown;
  std::optional<std::pair<int, int>> placed_at;  // where the last show put the banner
};
Sources& banner_sources() {
  static Sources s;
  return s;
}

// Atomic so that the Escape code can read it without the lock of the sources.
std::atomic<unsigned> banner_count{0};

struct Escape {
  std::mutex lock;  // escape_shortcut_lock
  platform::App* app = nullptr;
};
Escape& escape() {
  static Escape e;
  return e;
}

// What resolve_banner_pref says about the stored choice.
bool banner_wanted(bool fallback) {
  std::string choice = normalize_working_banner(load_window_prefs().working_banner);
  if (choice == "never") return false;
  if (choice == "always") return true;
  // With any other choice the caller decides: begin_working_banner passes false and
  // show_working_banner passes true.
  return fallback;
}

void stop_all_runs(platform::App& app) {
  // The slot may be unset; the window is told either way.
  if (auto cancel = slots::get().cancel_all_runs) cancel();
  dispatch::emit_to(app, {platform::EventTarget::Kind::Window, "shield"}, kShieldStopping);
}

// Under the lock: Escape held exactly while a run has the banner.
void match_escape_to_count_locked(Escape& e) {
  // There is no app until the first start_escape_sync.
  if (!e.app) return;
  auto* shortcuts = platform::global_shortcuts(*e.app);
  if (!shortcuts) return;
  // Both are read afresh under the lock, not passed in, so syncs that run late or out of order
  // still end with the key matching the count.
  bool want = banner_count.load() > 0, held = shortcuts->is_registered(kEscape);
  if (want && !held) {
    // The handler keeps a copy of the pointer, so it needs neither the Escape state nor its lock;
    // the app must outlive the registration.
    platform::App* app = e.app;
    auto error = shortcuts->register_hotkey(kEscape, [app](platform::KeyState state) {
      if (state == platform::KeyState::Pressed) stop_all_runs(*app);
    });
    if (!error.empty()) util::log_warn("shield", "could not register Esc: " + error);
  } else if (!want && held) {
    shortcuts->unregister_hotkey(kEscape);
  }
}

void start_escape_sync(platform::App& app) {
  {
    std::lock_guard lock(escape().lock);
    // Set before the thread starts, since the match does nothing without an app.
    escape().app = &app;
  }
  static auto threads = lifecycle::thread_group_stopped_at_exit();
  threads->start([] {
    auto& e = escape();
    std::lock_guard lock(e.lock);
    match_escape_to_count_locked(e);
  });
}

std::optional<platform::Monitor> reference_monitor() {
  auto [x, y] = input::get_cursor_position();
  if (auto m = platform::monitor_at_point(x, y)) return m;
  return platform::primary_monitor();
}

// The right and bottom edges are outside, so a point where two monitors meet belongs to one of
// them. The 64-bit sums cannot overflow.
bool on_a_monitor(std::int64_t px, std::int64_t py, const std::vector<platform::Monitor>& monitors) {
  for (const auto& m : monitors)
    if (m.x <= px && px < std::int64_t(m.x) + m.width && m.y <= py && py < std::int64_t(m.y) + m.height) return true;
  return false;
}

// Shows the banner where it belongs; gives where it was put.
std::optional<std::pair<int, int>> place_and_show(Window& w) {
  auto size = w.outer_size_physical();
  std::int32_t width = size.width > 0 ? size.width : 460;
  auto spot = banner_spot(load_window_prefs().banner_pos, width, platform::available_monitors(), reference_monitor());
  if (spot) w.set_outer_position(spot->x, spot->y);
  w.set_always_on_top(true);
  w.show();
  lifecycle::apply_window_effects(w);
  // Read back instead of returning the wanted spot, because the window may have landed elsewhere,
  // and moved_to would take that difference for a drag.
  return w.outer_position();
}

// Where the user dragged the shown banner, when not where it was put.
std::optional<std::pair<int, int>> moved_to(Window& w, const std::optional<std::pair<int, int>>& placed_at) {
  if (!w.is_visible()) return std::nullopt;
  auto now = w.outer_position();
  if (placed_at == now) return std::nullopt;
  return now;
}

// A banner the user dragged elsewhere opens there next time. The save
// writes and syncs the file, so it runs on the preferences' strand.
void remember_moved_banner(platform::App& app, std::pair<int, int> pos) {
  // pos is copied, while app is held by reference and must live until the task has run. Nobody
  // waits for the result, so a failure is only logged.
  runtime::spawn_serial(kWindowPrefsStore, [&app, pos] {
    try {
      change_window_prefs(app, [pos](WindowPrefs& p) { p.banner_pos = std::array<std::int32_t, 2>{pos.first, pos.second}; });
    } catch (const CommandError& e) {
      util::log_warn("shield", std::string("could not remember where the banner was moved: ") + e.what());
    }
  });
}

}  // namespace

const dispatch::Fields<ShieldShow>& record_fields(const ShieldShow*) {
  static const dispatch::Fields<ShieldShow> fields{"ShieldShow",
                                                   {{"source", &ShieldShow::source}, {"task", &ShieldShow::task}}};
  return fields;
}

std::optional<BannerSpot> banner_spot(std::optional<std::array<std::int32_t, 2>> saved, std::int32_t w,
                                      const std::vector<platform::Monitor>& monitors,
                                      const std::optional<platform::Monitor>& reference) {
  // Tests the middle of the top edge, 10 px down. With a width of 460, a saved x of -200 tests 30
  // and is kept on a monitor starting at 0, while -300 tests -70 and is dropped.
  if (saved && on_a_monitor(std::int64_t((*saved)[0]) + w / 2, std::int64_t((*saved)[1]) + 10, monitors))
    return BannerSpot{(*saved)[0], (*saved)[1]};
  if (!reference) return std::nullopt;
  // Centred at the top: 1920 px wide at scale 1.5 gives x (1920 - 460) / 2 = 730 and y 12.
  return BannerSpot{reference->x + (reference->width - w) / 2, reference->y + std::int32_t(std::trunc(8 * reference->scale))};
}

std::string banner_task_text(const std::string& task) {
  return task.substr(0, util::byte_offset(task, kTaskChars));
}

void begin_working_banner(platform::App& app, const std::string& source, const std::string& task) {
  {
    auto& t = banner_tasks();
    std::lock_guard lock(t.lock);
    // Kept even when the banner is not shown now, for a later show_working_banner.
    t.by_source[source] = task;
  }
  if (banner_wanted(false)) show_working_banner(app, source);
}

void show_working_banner(platform::App& app, const std::string& source) {
  {
    auto& s = banner_sources();
    std::lock_guard lock(s.lock);
    // A second show for the same source ends here, so it is counted once.
    if (!s.shown.insert(source).second) return;
  }
  std::string task;
  {
    auto& t = banner_tasks();
    std::lock_guard lock(t.lock);
    if (auto it = t.by_source.find(source); it != t.by_source.end()) task = it->second;
  }
  bool show = banner_wanted(true);
  if (show) {
    auto placed = platform::ask_window(app, "shield", place_and_show);
    // The outer optional says whether the window was reached, the inner one whether it had a
    // position.
    if (placed) {
      auto& s = banner_sources();
      std::lock_guard lock(s.lock);
      s.placed_at = *placed;
    }
  }
  // fetch_add gives the old value, so only the step from 0 to 1 syncs. A source counts even when
  // the preference hides the banner, and Escape still stops the runs then.
  if (banner_count.fetch_add(1) == 0) start_escape_sync(app);
  if (!show) return;
  dispatch::emit_to(app, {platform::EventTarget::Kind::Window, "shield"}, kShieldShow,
                    {source, banner_task_text(task)});
}

void end_working_banner(platform::App& app, const std::string& source) {
  {
    auto& t = banner_tasks();
    std::lock_guard lock(t.lock);
    t.by_source.erase(source);
  }
  std::optional<std::pair<int, int>> placed_at;
  {
    auto& s = banner_sources();
    std::lock_guard lock(s.lock);
    // A source that was never shown leaves the count and the window alone; its task is already
    // gone.
    if (!s.shown.erase(source)) return;
    placed_at = s.placed_at;
  }
  unsigned count = banner_count.load();
  // Counts down but stops at 0, where a plain subtraction would wrap to a huge number and keep
  // Escape held.
  while (count > 0 && !banner_count.compare_exchange_weak(count, count - 1)) {
  }
  // count is the value before the step, so 1 means this was the last source. With two, the first
  // to end sees 2 and the banner stays.
  if (count != 1) return;
  std::optional<std::pair<int, int>> moved;
  platform::ask_window(app, "shield", [&](Window& w) {
    // Comes before the hide, because moved_to ignores a window that is not visible.
    moved = moved_to(w, placed_at);
    w.hide();
  });
  if (moved) remember_moved_banner(app, *moved);
  start_escape_sync(app);
}

bool await_banner_ready(std::chrono::milliseconds, platform::App&, const std::string&, std::uint32_t) { return false; }

void with_escape_released(const std::function<void()>& fn) {
  auto& e = escape();
  // Held while fn runs, so no sync can take Escape back midway. fn must not show or end a banner
  // on this thread if that would start a sync, as the lock is not recursive.
  std::lock_guard lock(e.lock);
  auto* shortcuts = e.app ? platform::global_shortcuts(*e.app) : nullptr;
  if (shortcuts && shortcuts->is_registered(kEscape)) shortcuts->unregister_hotkey(kEscape);
  try {
    fn();
  } catch (...) {
    // Matches the key to the count as it is now, not to how it was before: if the last run ended
    // meanwhile, Escape stays free. Done on an exception too, before it goes on.
    match_escape_to_count_locked(e);
    throw;
  }
  match_escape_to_count_locked(e);
}

}  // namespace trovik::shield

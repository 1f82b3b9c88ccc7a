#include "platform/gui_stall.hpp"

#include <glib.h>

#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/app.hpp"
#include "runtime/gui_busy.hpp"
#include "runtime/runtime.hpp"
#include "runtime/stall_clock.hpp"
#include "util/log.hpp"

namespace trovik::platform::gui_stall {
namespace {

// Touched on the GUI thread only.
struct Watch {
  App* app = nullptr;
  bool setup_done = false;
  bool counting = false;
  bool ended = false;  // the main loop
  int excused_ticks = 0;
  std::set<std::string> loaded;
  std::chrono::steady_clock::time_point last_tick;
  std::chrono::nanoseconds last_queued{};
};

Watch& state() {
  static Watch w;
  return w;
}

void start_counting_when_ready() {
  auto& w = state();
  if (!w.app || w.counting) return;
  if (!ready_to_count({w.setup_done, w.loaded.size(), w.app->windows().size(), w.ended})) return;
  w.counting = true;
  w.excused_ticks = 1;  // the tick under way saw the last page load
  util::log_line("[gui-stall] watching");
}

// How long the GUI thread has waited for a CPU, in all. The file stays
// open: the tick reads it twenty times a second, also while the app sits idle.
std::chrono::nanoseconds time_queued() {
  static const int fd = runtime::open_schedstat(::gettid());
  return runtime::queued_time(fd);
}

gboolean tick(gpointer) {
  auto& w = state();
  auto now = std::chrono::steady_clock::now();
  auto queued = time_queued();
  std::string what = runtime::take_longest_gui_busy();
  auto outcome = judge_tick({now - w.last_tick, queued - w.last_queued, w.counting, w.excused_ticks, what});
  if (!outcome.line.empty()) util::log_line(outcome.line);
  w.excused_ticks = outcome.excused_ticks;
  w.last_queued = queued;
  w.last_tick = now;
  return G_SOURCE_CONTINUE;
}

bool on_watch_thread() { return state().app && runtime::is_gui_thread(); }

}  // namespace

bool ready_to_count(const Readiness& r) { return r.setup_done && !r.loop_ended && r.pages_loaded >= r.windows; }

TickOutcome judge_tick(const Tick& t) {
  auto late = runtime::tick_lateness(t.since_last_tick, t.queued);
  TickOutcome out;
  if (t.counting && t.excused_ticks == 0)
    out.line = stall_line(late, t.what.empty() ? std::string_view("the main loop") : t.what);
  out.excused_ticks = std::max(0, t.excused_ticks - 1);
  return out;
}

void watch(App& app) {
  auto& w = state();
  if (w.app) return;
  w.app = &app;
  w.last_tick = std::chrono::steady_clock::now();
  w.last_queued = time_queued();
  runtime::record_gui_busy();
  g_timeout_add_full(G_PRIORITY_HIGH, static_cast<guint>(runtime::kStallTick.count()), tick, nullptr, nullptr);
}

void setup_returned() {
  if (!on_watch_thread()) return;
  state().setup_done = true;
  start_counting_when_ready();
}

void page_loaded(const std::string& label) {
  if (!on_watch_thread()) return;
  state().loaded.insert(label);
  start_counting_when_ready();
}

void loop_ended() {
  if (!on_watch_thread()) return;
  state().ended = true;
  state().counting = false;
}

void excuse_this_tick() {
  // The window is mapped and first drawn over the next frames, after this tick.
  if (on_watch_thread()) state().excused_ticks = 3;
}

std::string stall_line(std::chrono::milliseconds late, std::string_view what) {
  if (late <= runtime::kStallLimit) return {};
  return "[gui-stall] " + std::to_string(late.count()) + " ms in " + std::string(what);
}

}  // namespace trovik::platform::gui_stall

#include "copilot/copilot_bar.hpp"

#include <array>
#include <poll.h>
#include <pthread.h>
#include <atomic>
#include <mutex>

#include "copilot/bar_geometry.hpp"
#include "input/pointer.hpp"
#include "dispatch/gui.hpp"
#include "dispatch/lifecycle.hpp"
#include "platform/plugins/global_shortcut.hpp"
#include "runtime/runtime.hpp"
#include "shortcuts/shortcuts.hpp"
#include "util/log.hpp"

namespace trovik::copilot {
namespace {

constexpr const char* kLabel = "copilot";

std::atomic<bool> bar_placed{false};
std::mutex bar_keys_lock;

struct MoveKey {
  const char* key;
  int dx, dy;
};
constexpr std::array<MoveKey, 4> kMoveKeys = {{{"Left", -1, 0}, {"Right", 1, 0}, {"Up", 0, -1}, {"Down", 0, 1}}};

platform::Hotkey move_hotkey(const MoveKey& k) {
  return {shortcuts::parse_modifier_name(shortcuts::default_shortcut_combo("move")), k.key};
}

std::optional<int> known_width(const platform::Window& w) {
  int width = w.outer_size_physical().width;
  return width > 0 ? std::optional<int>(width) : std::nullopt;
}

void place_bar(platform::Window& w) {
  auto [px, py] = input::get_cursor_position();
  auto monitor = platform::monitor_at_point(px, py);
  if (!monitor) monitor = platform::primary_monitor();
  if (!monitor) return;
  auto [x, y] = bar_placement(*monitor, known_width(w));
  w.set_outer_position(x, y);
}

void move_copilot_bar(platform::App& app, int dx, int dy, platform::KeyState state) {
  if (state != platform::KeyState::Pressed) return;
  platform::Window* w = app.window(kLabel);
  if (!w) return;
  auto [x, y] = bar_after_move(w->outer_position(), dx, dy, w->scale_factor(), platform::current_monitor(*w), known_width(*w));
  w->set_outer_position(x, y);
}

void start_bar_thread(platform::App& app) {
  runtime::spawn_blocking([&app] { run_copilot_bar_thread(app); });
}

}  // namespace

void show_copilot_bar(platform::App& app) {
  on_window(app, kLabel, [&app](platform::Window& w) {
    w.set_always_on_top(true);
    if (!bar_placed.exchange(true)) place_bar(w);
    w.show();
    lifecycle::apply_window_effects(w);
    start_bar_thread(app);
  });
}

void hide_copilot_bar(platform::App& app) {
  on_window(app, kLabel, [](platform::Window& w) { w.hide(); });
  start_bar_thread(app);
}

void run_copilot_bar_thread(platform::App& app) {
  std::lock_guard lock(bar_keys_lock);
  bool visible = false;
  runtime::on_gui_wait([&] {
    if (platform::Window* w = app.window(kLabel)) visible = w->is_visible();
  }, "reading the Navari bar's visibility");
  platform::GlobalShortcuts* keys = platform::global_shortcuts(app);
  if (!keys) return;
  for (const auto& k : kMoveKeys) {
    auto hotkey = move_hotkey(k);
    bool registered = keys->is_registered(hotkey);
    if (visible && !registered) {
      std::string error = keys->register_hotkey(hotkey, [&app, k](platform::KeyState state) {
        move_copilot_bar(app, k.dx, k.dy, state);
      });
      if (!error.empty()) util::log_warn("copilot", "could not register move key: " + error);
    } else if (!visible && registered) {
      keys->unregister_hotkey(hotkey);
    }
  }
}

void spawn_copilot_foreground_thread() {
  static auto threads = lifecycle::thread_group_stopped_at_exit();
  threads->start([stop_fd = threads->stop_fd()] {
    pthread_setname_np(pthread_self(), "copilot-foreground");
    pollfd quit{stop_fd, POLLIN, 0};
    while (::poll(&quit, 1, 250) <= 0) {
    }
  });
}

}  // namespace trovik::copilot

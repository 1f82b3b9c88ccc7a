#include "lib/shortcut_handlers.hpp"

#include <atomic>
#include <cstdlib>

#include "dispatch/gui.hpp"
#include "dispatch/slots.hpp"
#include "lib/setup.hpp"
#include "platform/plugins/global_shortcut.hpp"
#include "runtime/runtime.hpp"
#include "shortcuts/shortcuts.hpp"
#include "util/log.hpp"

namespace trovik {
namespace {

using platform::App;
using platform::KeyState;

std::atomic<bool> scrivo_capture_running{false};

bool meeting_with_bar(App& app) {
  auto active = slots::get().is_meeting_active;
  return active && active() && app.window("copilot");
}

void show_copilot_bar(App& app) {
  if (auto show = slots::get().show_copilot_bar) show(app);
}

void on_capture(App& app) {
  if (meeting_with_bar(app)) {
    show_copilot_bar(app);
    emit_copilot_assist(app, "screen");
    return;
  }
  if (!app.window("main")) return;
  dispatch::emit(app, kCaptureAnalyze);
  reveal_main_window(app);
}

void on_suggest(App& app) {
  if (meeting_with_bar(app)) {
    show_copilot_bar(app);
    emit_copilot_assist(app, "suggest");
    return;
  }
  if (!app.window("main")) return;
  reveal_main_window(app);
  dispatch::emit(app, kMeetingHotkey);
}

void on_scrivo(App& app) {
  if (scrivo_capture_running.exchange(true)) return;  // a capture is in progress
  auto filled = slots::get();
  if (!filled.scrivo_capture) {
    scrivo_capture_running = false;
    return;
  }
  try {
    // The focused window's title comes from xdotool: read on the capture's
    // own thread, before it touches anything, never on the GUI thread.
    bool started = app_threads().start([&app, title_of = filled.active_window_title, capture = filled.scrivo_capture] {
      pthread_setname_np(pthread_self(), "scrivo-capture");
      capture(app, title_of ? title_of() : "");
      scrivo_capture_running = false;
    });
    if (!started) scrivo_capture_running = false;
  } catch (const std::system_error&) {
    scrivo_capture_running = false;
  }
}

void report_shortcut_registration(App& app, const std::string& id, const std::string& error) {
  std::string display = shortcuts::shortcut_display(shortcuts::default_shortcut_combo(id));
  if (error.empty()) {
    shortcuts::record_shortcut_status(id, std::nullopt);
    return;
  }
  util::log_warn("shortcuts", "could not register " + display + ": " + error);
  shortcuts::record_shortcut_status(id, error);
  dispatch::emit(app, kShortcutUnavailable, {id, display, error});
}

platform::Hotkey parsed_or_die(const std::string& id) {
  auto hotkey = shortcuts::parse_shortcut(id);
  if (!hotkey) {
    util::log_line(id + " shortcut");
    std::abort();
  }
  return *hotkey;
}

}  // namespace

const dispatch::Fields<ShortcutUnavailable>& record_fields(const ShortcutUnavailable*) {
  using U = ShortcutUnavailable;
  static const dispatch::Fields<U> fields{"ShortcutUnavailable",
                                          {{"id", &U::id}, {"shortcut", &U::shortcut}, {"error", &U::error}}};
  return fields;
}

// Both run children (xdotool) and read or write the preferences: the
// blocking pool, never the task threads that serve the sockets.
void trigger_ask_at_cursor(App& app) {
  if (auto task = slots::get().trigger_ask_task) runtime::spawn_blocking([&app, task] { task(app); });
}

void spawn_toggle_ai_active(App& app) {
  if (auto toggle = slots::get().toggle_ai_active_state) runtime::spawn_blocking([&app, toggle] { toggle(app); });
}

void emit_copilot_assist(App& app, const std::string& mode) {
  dispatch::emit_to(app, platform::EventTarget::any_label("copilot"), kCopilotAssist, mode);
}

void toggle_copilot_bar(App& app) {
  on_window(app, "copilot", [&app](platform::Window& w) {
    if (w.is_visible())
      hide_copilot_bar(app);
    else
      show_copilot_bar(app);
  });
}

void hide_copilot_bar(App& app) {
  on_window(app, "copilot", [](platform::Window& w) { w.hide(); });
  if (auto keys = slots::get().run_copilot_bar_thread) app_threads().start([&app, keys] { keys(app); });
}

void register_global_shortcuts(App& app) {
  platform::GlobalShortcuts* plugin = platform::global_shortcuts(app);
  auto on_press = [](std::function<void()> body) {
    return [body = std::move(body)](KeyState state) {
      if (state == KeyState::Pressed) body();
    };
  };
  auto add = [&](const std::string& id, const platform::Hotkey& hotkey, std::function<void()> body) {
    std::string error = plugin ? plugin->register_hotkey(hotkey, on_press(std::move(body)))
                               : std::string("global shortcuts are not available");
    report_shortcut_registration(app, id, error);
  };
  auto ask = parsed_or_die("ask");
  auto capture = parsed_or_die("capture");
  auto ocella = parsed_or_die("ocella");
  auto suggest = parsed_or_die("suggest");
  add("ask", ask, [&app] { trigger_ask_at_cursor(app); });
  add("capture", capture, [&app] { on_capture(app); });
  add("ocella", ocella, [&app] { spawn_toggle_ai_active(app); });
  add("suggest", suggest, [&app] { on_suggest(app); });
  add("navari", parsed_or_die("navari"), [&app] { toggle_copilot_bar(app); });
  add("scrivo", parsed_or_die("scrivo"), [&app] { on_scrivo(app); });
}

}  // namespace trovik

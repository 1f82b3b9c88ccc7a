#include "lib/setup.hpp"

#include <filesystem>

#include "analytics/analytics.hpp"
#include "context/app_context.hpp"
#include "copilot/copilot_bar.hpp"
#include "lib/dispatch/gui.hpp"
#include "lib/dispatch/slots.hpp"
#include "lib/shortcut_handlers.hpp"
#include "lib/tray_menu.hpp"
#include "meeting/state.hpp"
#include "prefs/window_prefs.hpp"
#include "store/store.hpp"

namespace trovik {
namespace {

void refresh_version_marker(const std::string& version) {
  auto path = store::config_dir() / "icons_refreshed";
  if (auto text = store::read_file(path)) {
    auto begin = text->find_first_not_of(" \t\r\n");
    auto end = text->find_last_not_of(" \t\r\n");
    if (begin != std::string::npos && text->substr(begin, end - begin + 1) == version) return;
  }
  try {
    store::write_file_atomic(path, version);
  } catch (const std::exception&) {
    // A folder that cannot be written only means the marker is rewritten next time.
  }
}

}  // namespace

namespace {
void fill_meeting_slots() {
  slots::set([](slots::Slots& slots) {
    slots.show_copilot_bar = copilot::show_copilot_bar;
    slots.run_copilot_bar_thread = copilot::run_copilot_bar_thread;
    slots.is_meeting_active = meeting::meeting_is_active;
  });
}
}  // namespace

void setup_app(platform::App& app) {
  fill_meeting_slots();
  refresh_version_marker(app.context().version);
  build_tray(app);
  register_global_shortcuts(app);
  reapply_window_effects(app);
  copilot::spawn_copilot_foreground_thread();
  apply_window_prefs(app);
  on_window(app, "main", [](platform::Window& w) {
    w.set_always_on_top(true);
    if (load_window_prefs().start_in_background) w.hide();
  });
  analytics::track_event(app, "app_open", {{"start_in_background", load_window_prefs().start_in_background}});
}

}  // namespace trovik

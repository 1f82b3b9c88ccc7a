#include "lib/setup.hpp"

#include <pthread.h>

#include "agent/run_registry.hpp"
#include "agent_api/listener.hpp"
#include "analytics/analytics.hpp"
#include "bridge/bridge_server.hpp"
#include "bridge/link_commands.hpp"
#include "bridge/link_watchdog.hpp"
#include "capture/screen_capture.hpp"
#include "commands/overlay/overlay_commands.hpp"
#include "context/app_context.hpp"
#include "copilot/copilot_bar.hpp"
#include "dispatch/gui.hpp"
#include "dispatch/lifecycle.hpp"
#include "dispatch/slots.hpp"
#include "glass/glass.hpp"
#include "hover/dwell.hpp"
#include "hover/follow.hpp"
#include "kaggle_model/research_commands.hpp"
#include "lib/shortcut_handlers.hpp"
#include "lib/tray_menu.hpp"
#include "meeting/state.hpp"
#include "prefs/window_prefs.hpp"
#include "runtime/runtime.hpp"
#include "scrivo/scrivo.hpp"
#include "store/store.hpp"

namespace trovik {
namespace {

void refresh_version_marker(const std::string& version) {
  auto path = store::config_dir() / "icons_refreshed";
  auto read = store::read_file(path);
  // One that is there but cannot be read is left as it is, like every store.
  if (!read) return;
  if (const auto& text = *read) {
    auto begin = text->find_first_not_of(" \t\r\n");
    auto end = text->find_last_not_of(" \t\r\n");
    if (begin != std::string::npos && text->substr(begin, end - begin + 1) == version) return;
  }
  // A folder that cannot be written only means the marker is rewritten next time.
  (void)store::write_file_atomic(path, version);
}

void fill_slots() {
  slots::set([](slots::Slots& s) {
    s.trigger_ask_task = [](platform::App& app) { overlay::trigger_ask_task(app); };
    s.toggle_ai_active_state = [](platform::App& app) { overlay::toggle_ai_active_state(app); };
    s.active_window_title = [] { return capture::active_window_info().title; };
    s.scrivo_capture = scrivo::scrivo_capture;
    s.show_copilot_bar = copilot::show_copilot_bar;
    s.run_copilot_bar_thread = copilot::run_copilot_bar_thread;
    s.is_meeting_active = meeting::meeting_is_active;
    s.cancel_all_runs = [] { agent::cancel_all_runs(); };
  });
}

void start_hover_watchers(platform::App& app) {
  auto own_name = hover::own_process_name();
  try {
    auto& threads = app_threads();
    threads.start([&app, &threads] {
      pthread_setname_np(pthread_self(), "ocella-follow");
      hover::overlay_follow_thread(app, threads);
    });
  } catch (const std::system_error&) {
    // Without the thread the pill stays where it was shown.
  }
  runtime::spawn([&app, own_name] { hover::hover_dwell_task(app, own_name); });
}

}  // namespace

runtime::ThreadGroup& app_threads() {
  static auto group = lifecycle::thread_group_stopped_at_exit();
  return *group;
}

void setup_app(platform::App& app) {
  refresh_version_marker(app.context().version);
  lifecycle::set_window_effects(glass::apply_window_effects);
  fill_slots();
  kaggle_model::fill_own_model_runner(app);
  build_tray(app);
  register_global_shortcuts(app);
  reapply_window_effects(app);
  copilot::spawn_copilot_foreground_thread();
  apply_window_prefs(app);
  on_window(app, "main", [](platform::Window& w) {
    w.set_always_on_top(true);
    if (load_window_prefs().start_in_background) w.hide();
  });
  start_hover_watchers(app);
  bridge::install_browser_bridge();
  bridge::spawn_link_watchdog(app);
  bridge::spawn_bridge_server(app);
  agent_api::spawn_agent_api_server(app);
  analytics::track_event(app, "app_open", {{"start_in_background", load_window_prefs().start_in_background}});
}

}  // namespace trovik

#include "lib/tray_menu.hpp"

#include <atomic>
#include <memory>

#include "context/app_context.hpp"
#include "dispatch/gui.hpp"
#include "lib/shortcut_handlers.hpp"
#include "platform/plugins/tray.hpp"
#include "prefs/window_prefs.hpp"
#include "runtime/runtime.hpp"
#include "shortcuts/shortcuts.hpp"
#include "util/log.hpp"

extern "C" {
extern const unsigned char trovik_tray_icon_png[];
extern const unsigned char trovik_tray_icon_png_end[];
}

namespace trovik {
namespace {

using platform::TrayItem;

std::string label_with(const std::string& text, const std::string& combo_display) {
  auto at = text.find("{}");
  return text.substr(0, at) + combo_display + text.substr(at + 2);
}

std::string display_of(const char* id) {
  return shortcuts::shortcut_display(shortcuts::default_shortcut_combo(id));
}

std::atomic<bool> host_shows_icon{false};

}  // namespace

bool tray_has_host() { return host_shows_icon.load(); }

void build_tray(platform::App& app) {
  auto item = [](const char* id, std::string text) { return TrayItem{TrayItem::Kind::Item, id, std::move(text), false}; };
  TrayItem quit = item("quit", "Quit Nolari Zuvavez");
  TrayItem ask = item("ask", label_with("Ask Nolari at cursor\u2026 ({})", display_of("ask")));
  TrayItem toggle = item("toggle", label_with("Toggle Nolari Ocella ({})", display_of("ocella")));
  TrayItem show = item("show", "Open Nolari Zuvavez");
  TrayItem copilot = item("copilot", label_with("Nolari Navari bar ({})", shortcuts::navari_shortcut_display()));
  TrayItem taskbar{TrayItem::Kind::Check, "taskbar", "Show in Taskbar", !load_window_prefs().hide_from_taskbar};
  TrayItem separator{TrayItem::Kind::Separator, "", "", false};

  platform::TrayConfig config;
  config.items = {show, ask, toggle, copilot, separator, taskbar, separator, quit};
  config.icon_png.assign(trovik_tray_icon_png, trovik_tray_icon_png_end);
  config.tooltip = context::kProductName;
  // The main window's close follows the tray: hidden to its icon, or
  // minimised when no icon is shown; its page shows which.
  config.on_host = [&app](bool shown) {
    host_shows_icon = shown;
    dispatch::emit(app, kTrayHost, shown);
  };
  auto tray = std::make_shared<std::weak_ptr<platform::Tray>>();
  config.on_menu = [&app, tray](const std::string& id) {
    if (id == "show") {
      reveal_main_window(app);
    } else if (id == "ask") {
      trigger_ask_at_cursor(app);
    } else if (id == "toggle") {
      spawn_toggle_ai_active(app);
    } else if (id == "copilot") {
      toggle_copilot_bar(app);
    } else if (id == "taskbar") {
      // The save writes and syncs the file: on the preferences' own strand,
      // never on the GUI thread. The tick then shows what is stored.
      runtime::spawn_serial(kWindowPrefsStore, [&app, tray] {
        bool hidden = load_window_prefs().hide_from_taskbar;
        try {
          hidden = change_window_prefs(app, [](WindowPrefs& p) { p.hide_from_taskbar = !p.hide_from_taskbar; })
                       .hide_from_taskbar;
        } catch (const CommandError& e) {
          util::log_warn("tray", std::string("could not save Show in Taskbar: ") + e.what());
        }
        if (auto t = tray->lock()) t->set_checked("taskbar", !hidden);
      });
    } else if (id == "quit") {
      app.exit(0);
    }
  };
  // The icon lives until the process exits.
  static std::shared_ptr<platform::Tray> live;
  live = platform::create_tray(app, std::move(config));
  *tray = live;
}

}  // namespace trovik

#include "lib/shell_commands.hpp"

#include <cstdlib>

#include "dispatch/app_state.hpp"
#include "dispatch/command.hpp"
#include "dispatch/events.hpp"
#include "dispatch/gui.hpp"
#include "lib/shortcut_handlers.hpp"
#include "lib/tray_menu.hpp"

namespace trovik {

void register_shell_commands() {
  dispatch::register_events({
      {"open-conversation", "string"},
      {"capture-analyze", "null"},
      {"meeting-hotkey", "null"},
      {"shortcut-unavailable", "{ id: string; shortcut: string; error: string }"},
      {"copilot-assist", "string"},
      {"tray-host", "boolean"},
  });
  using dispatch::Invocation;
  using dispatch::Thread;
  dispatch::register_commands({
      {"open_in_main", Thread::Blocking, dispatch::keys("conversationId?: text"), "null",
       [](Invocation& inv) -> json {
         auto given = inv.opt<std::string>("conversationId");
         std::optional<std::string> id;
         if (given && !given->empty())
           id = given;
         else
           id = inv.app().state<AppState>()->conversation_id.get();
         reveal_main_window(inv.app());
         if (id) inv.app().emit_to(platform::EventTarget::any_label("main"), "open-conversation", *id);
         return nullptr;
       }},
      {"show_main_window", Thread::Blocking, {}, "null",
       [](Invocation& inv) -> json {
         reveal_main_window(inv.app());
         return nullptr;
       }},
      {"quit_app", Thread::Gui, {}, "null",
       [](Invocation& inv) -> json {
         inv.app().exit(0);
         return nullptr;
       }},
      {"install_kind", Thread::Gui, {}, "InstallKind",
       [](Invocation&) -> json { return std::getenv("APPIMAGE") ? "appimage" : "package"; }},
      {"tray_has_host", Thread::Gui, {}, "boolean", [](Invocation&) -> json { return tray_has_host(); }},
      {"ask_at_cursor", Thread::Gui, {}, "null",
       [](Invocation& inv) -> json {
         trigger_ask_at_cursor(inv.app());
         return nullptr;
       }},
  });
}

}  // namespace trovik

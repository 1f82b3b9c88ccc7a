#include "lib/shell_commands.hpp"

#include <cstdlib>
#include <optional>

#include "dispatch/app_state.hpp"
#include "dispatch/gui.hpp"
#include "dispatch/typed_command.hpp"
#include "lib/shortcut_handlers.hpp"
#include "lib/tray_menu.hpp"

namespace trovik {
namespace {

// How this copy was installed, which decides how it is updated.
inline constexpr dispatch::Union kInstallKind{"InstallKind", "appimage", "package"};

struct OpenInMainArgs {
  std::optional<std::string> conversation_id;
};
const dispatch::Fields<OpenInMainArgs>& record_fields(const OpenInMainArgs*) {
  static const dispatch::Fields<OpenInMainArgs> fields{"OpenInMainArgs",
                                                       {{"conversationId", &OpenInMainArgs::conversation_id}}};
  return fields;
}

void open_in_main(dispatch::Invocation& inv, const OpenInMainArgs& a) {
  std::optional<std::string> id;
  if (a.conversation_id && !a.conversation_id->empty())
    id = a.conversation_id;
  else
    id = inv.app().state<AppState>()->conversation_id.get();
  reveal_main_window(inv.app());
  if (id) dispatch::emit_to(inv.app(), platform::EventTarget::any_label("main"), kOpenConversation, *id);
}

}  // namespace

void register_shell_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  dispatch::register_commands({
      dispatch::command("open_in_main", Thread::Blocking, open_in_main),
      dispatch::command("show_main_window", Thread::Blocking, [](Invocation& inv) { reveal_main_window(inv.app()); }),
      dispatch::command("quit_app", Thread::Gui, [](Invocation& inv) { inv.app().exit(0); }),
      dispatch::command("install_kind", Thread::Gui, dispatch::literal(kInstallKind),
                        [] { return std::string(std::getenv("APPIMAGE") ? "appimage" : "package"); }),
      dispatch::command("tray_has_host", Thread::Gui, [] { return tray_has_host(); }),
      dispatch::command("ask_at_cursor", Thread::Gui, [](Invocation& inv) { trigger_ask_at_cursor(inv.app()); }),
  });
}

}  // namespace trovik

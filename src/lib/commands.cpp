#include "lib/commands.hpp"

#include "analytics/analytics.hpp"
#include "backend/session.hpp"
#include "lib/inline_commands.hpp"
#include "lib/shell_commands.hpp"
#include "oauth/google_signin.hpp"
#include "prefs/window_prefs.hpp"
#include "shortcuts/shortcuts.hpp"

namespace trovik {

void register_all_commands() {
  static bool done = false;
  if (done) return;
  done = true;
  register_inline_commands();
  analytics::register_analytics_commands();
  backend::register_session_commands();
  oauth::register_google_signin_command();
  register_shell_commands();
  register_window_prefs_commands();
  shortcuts::register_shortcut_commands();
}

}  // namespace trovik

#pragma once

namespace trovik {

// open_in_main, show_main_window, quit_app, install_kind, ask_at_cursor.
void register_shell_commands();

}  // namespace trovik

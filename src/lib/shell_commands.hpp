#pragma once
#include <string>

#include "dispatch/events.hpp"

namespace trovik {

// The conversation the main window is to show.
inline const dispatch::Event<std::string> kOpenConversation{"open-conversation"};

// open_in_main, show_main_window, quit_app, install_kind, tray_has_host, ask_at_cursor.
void register_shell_commands();

}  // namespace trovik

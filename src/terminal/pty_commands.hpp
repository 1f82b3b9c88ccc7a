#pragma once

namespace trovik::terminal {

// pty_spawn, pty_write, pty_resize, pty_kill, pty_info, pty_busy.
void register_terminal_commands();

}  // namespace trovik::terminal

#pragma once
// ask_about_hover, analyze_at_cursor and the screen capture commands.
namespace trovik::ask {

void register_ask_commands();

}  // namespace trovik::ask

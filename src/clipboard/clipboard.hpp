#pragma once
// The CLIPBOARD selection, served by this process from the GUI thread.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace trovik::clipboard {

// Owns the selection with `text`; it stays pasteable after the call and is
// handed to the clipboard manager at exit. Gives the failure text, if any.
std::optional<std::string> set_text(const std::string& text);
// The clipboard's text; empty when it holds none. Throws std::runtime_error
// when there is no clipboard.
std::string read_text();

// The clipboard tool: read when `text` is absent, else write. Its value is
// {"result": text} or {"error": message}.
nlohmann::json tool_clipboard(const std::optional<std::string>& text);

// Adds the exit step that hands our text to the clipboard manager.
void register_hand_over();

}  // namespace trovik::clipboard

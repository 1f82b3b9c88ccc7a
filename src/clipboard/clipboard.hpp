#pragma once
// The CLIPBOARD selection, served by this process from the GUI thread.
#include <chrono>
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
// The owner's UTF8_STRING text, asked for and awaited up to `limit`; nothing
// when there is no clipboard, it holds no text or the owner does not answer
// in time ("" is a text). Not from the GUI thread.
std::optional<std::string> read_text_within(std::chrono::milliseconds limit);
// Leaves the selection with no owner. Gives the failure text, if any.
std::optional<std::string> clear();

// The clipboard tool: read when `text` is absent, else write. Its value is
// {"result": text} or {"error": message}.
nlohmann::json tool_clipboard(const std::optional<std::string>& text);

// Tells the exit step that the selection is ours to hand over.
void note_owned();

// Adds the exit step that hands our text to the clipboard manager.
void register_hand_over();

}  // namespace trovik::clipboard

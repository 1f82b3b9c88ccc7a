#pragma once
// Text entered through the clipboard and Ctrl+V. The clipboard is owned from
// the GUI thread; the key presses and waits run on the calling thread, which
// must not be the GUI thread (the target asks the GUI thread for the text).
#include <string>
#include <string_view>

#include "input/actions.hpp"

namespace trovik::input {

// Sets the clipboard, pastes, and puts the earlier text back on every path.
// Errors: "Clipboard unavailable: {}", or the key combo's own error.
InputError paste_text(std::string_view text);

}  // namespace trovik::input

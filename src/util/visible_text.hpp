#pragma once
// Text a person must read as it is: characters that do not show, or that
// reorder what shows around them, written as visible tokens.
#include <string>
#include <string_view>

namespace trovik::util {

// Every control character but line feed and tab, every format character
// (the bidirectional controls U+202A-U+202E, U+2066-U+2069, U+200E, U+200F,
// U+061C, the zero-width characters, U+FEFF, the tag characters) and the
// line and paragraph separators become "⟨U+202E⟩" and the like.
std::string show_hidden_characters(std::string_view text);

}  // namespace trovik::util

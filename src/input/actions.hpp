#pragma once
// Blocking input actions on the X desktop. Each opens its own XTEST
// connection and closes it at its end. A failure to reach the input facility
// at all comes back as "input unavailable: ..."; an event that could not be
// sent is written to standard error with an "[input] ..." tag, except for
// key combos, whose every failure is returned.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovik::input {

using InputError = std::optional<std::string>;

// "ctrl+shift+t": all keys but the last held in order, the last clicked, the
// held ones released in reverse order.
InputError press_key_combo(std::string_view combo);
// Characters as key clicks: "\n" is Return, "\t" is Tab, "\r" is skipped.
InputError type_text_keys(std::string_view text);

InputError click_at(std::int32_t x, std::int32_t y, bool right);
InputError double_click_at(std::int32_t x, std::int32_t y);
// Positive notches turn the wheel up (button 4), negative down (button 5).
InputError scroll_at(std::int32_t x, std::int32_t y, std::int32_t notches);

}  // namespace trovik::input

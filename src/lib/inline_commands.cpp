#include "lib/inline_commands.hpp"

#include "input/pointer.hpp"
#include "lib/command.hpp"

namespace trovik {

void register_inline_commands() {
  using dispatch::Mode;
  dispatch::register_commands({
      {"get_cursor_position", Mode::Inline,
       [](dispatch::Invocation&) -> json {
         auto [x, y] = input::get_cursor_position();
         return json::array({x, y});
       }},
  });
}

}  // namespace trovik

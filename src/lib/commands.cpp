#include "lib/commands.hpp"

#include "lib/inline_commands.hpp"

namespace trovik {

void register_all_commands() {
  static bool done = false;
  if (done) return;
  done = true;
  register_inline_commands();
}

}  // namespace trovik

#pragma once

namespace trovik {

// The small commands whose bodies live in the dispatcher.
void register_inline_commands();

}  // namespace trovik

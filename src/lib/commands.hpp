#pragma once

namespace trovik {

// Fills the command table with every module's rows.
void register_all_commands();

}  // namespace trovik

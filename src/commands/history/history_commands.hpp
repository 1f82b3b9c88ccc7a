#pragma once
// The conversation-history commands of the interface.
#include <string>

#include "dispatch/app_state.hpp"

namespace trovik::history {

// Deletes at the backend, then forgets the id when it was the current one.
void delete_conversation(AppState& state, const std::string& id);

void register_history_commands();

}  // namespace trovik::history

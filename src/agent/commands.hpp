#pragma once

namespace trovik::agent {

// The agent's own command rows (the dispatcher's inline rows are elsewhere).
void register_agent_commands();

}  // namespace trovik::agent

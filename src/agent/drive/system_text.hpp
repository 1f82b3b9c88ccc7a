#pragma once
// The agent's standing instruction, sent with every model step of a run.
#include <string>

namespace trovik::agent {

// The base text, with the autonomous-mode paragraph when `autonomous`.
std::string append_autonomous_mode(bool autonomous);

}  // namespace trovik::agent

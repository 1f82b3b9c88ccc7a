#pragma once
// The run's steps: ask the model, run its tool calls, record, decide.
#include "agent/drive/drive_types.hpp"

namespace trovik::agent {

// The entry point of the task runner and the sub-agent runner.
LoopOutcome drive_agent_loop(LoopInput& in);

}  // namespace trovik::agent

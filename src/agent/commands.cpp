/*
 * Registers the agent's command rows with the dispatcher by calling the registration function of
 * each area and adding the row that cancels all runs.
 */
#include "agent/commands.hpp"

#include "agent/confirm.hpp"
#include "agent/guard/guard_config.hpp"
#include "agent/jobs/jobs.hpp"
#include "agent/memory.hpp"
#include "agent/run_registry.hpp"
#include "agent/task_runner.hpp"
#include "lib/command.hpp"

namespace trovik::agent {

void register_agent_commands() {
  using dispatch::Mode;
  register_guard_commands();
  register_memory_commands();
  register_confirm_commands();
  register_agent_run_command();
  register_job_commands();
  // The invocation is unused; the reply is what cancel_all_runs returns, as json.
  dispatch::register_commands({
      {"agent_cancel_all", Mode::Sync,
       [](dispatch::Invocation&) -> json { return cancel_all_runs(); }},
  });
}

}  // namespace trovik::agent

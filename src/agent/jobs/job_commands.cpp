// The interface's view of the agent's background jobs.
#include "agent/jobs/jobs.hpp"
#include "dispatch/lifecycle.hpp"
#include "dispatch/typed_command.hpp"

namespace trovik::agent {
namespace {

JobPtr job_or_reject(const std::string& id) {
  auto found = find_job(nlohmann::json(id));
  if (auto* e = std::get_if<std::string>(&found)) throw CommandError(*e);
  return std::get<JobPtr>(found);
}

// One job of the list: agent_job_output and agent_job_stop.
struct AgentJobArgs {
  std::string job_id;
};
const dispatch::Fields<AgentJobArgs>& record_fields(const AgentJobArgs*) {
  static const dispatch::Fields<AgentJobArgs> fields{"AgentJobArgs", {{"jobId", &AgentJobArgs::job_id}}};
  return fields;
}

}  // namespace

void register_job_commands() {
  using dispatch::Thread;
  dispatch::register_commands({
      dispatch::command("agent_jobs_list", Thread::Blocking,
                        [] {
                          prune_finished_jobs();
                          std::vector<JobInfo> out;
                          for (auto& job : list_jobs()) out.push_back(job_info(*job));
                          return out;
                        }),
      dispatch::command("agent_job_output", Thread::Blocking,
                        [](const AgentJobArgs& a) {
                          return last_chars(take_job_text(*job_or_reject(a.job_id), 0).text, 40000);
                        }),
      dispatch::command("agent_job_stop", Thread::Blocking,
                        [](const AgentJobArgs& a) { stop_job(*job_or_reject(a.job_id)); }),
  });
  static bool exit_step_added = false;
  if (!exit_step_added) {
    exit_step_added = true;
    lifecycle::add_exit_step(stop_all_jobs);
  }
}

}  // namespace trovik::agent

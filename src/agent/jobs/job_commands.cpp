// The interface's view of the agent's background jobs.
#include "agent/jobs/jobs.hpp"
#include "dispatch/command.hpp"
#include "dispatch/lifecycle.hpp"

namespace trovik::agent {
namespace {

JobPtr job_or_reject(const std::string& id) {
  auto found = find_job(nlohmann::json(id));
  if (auto* e = std::get_if<std::string>(&found)) throw CommandError(*e);
  return std::get<JobPtr>(found);
}

}  // namespace

void register_job_commands() {
  using dispatch::Thread;
  dispatch::register_records({dispatch::shape_of<JobInfo>()});
  dispatch::register_commands({
      {"agent_jobs_list", Thread::Blocking, {}, "JobInfo[]",
       [](dispatch::Invocation&) -> json {
         prune_finished_jobs();
         json out = json::array();
         for (auto& job : list_jobs()) out.push_back(job_info_json(*job));
         return out;
       }},
      {"agent_job_output", Thread::Blocking, dispatch::keys("jobId: text"), "string",
       [](dispatch::Invocation& inv) -> json {
         auto job = job_or_reject(inv.arg<std::string>("jobId"));
         return last_chars(take_job_text(*job, 0).text, 40000);
       }},
      {"agent_job_stop", Thread::Blocking, dispatch::keys("jobId: text"), "null",
       [](dispatch::Invocation& inv) -> json {
         stop_job(*job_or_reject(inv.arg<std::string>("jobId")));
         return nullptr;
       }},
  });
  static bool exit_step_added = false;
  if (!exit_step_added) {
    exit_step_added = true;
    lifecycle::add_exit_step(stop_all_jobs);
  }
}

}  // namespace trovik::agent

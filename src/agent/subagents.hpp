#pragma once
// Sub-agents: the pieces of a spawn_agents call, their roles and run ids,
// and the runner the run loop provides.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace trovik::platform {
class App;
}
namespace trovik::backend {
class BackendClient;
}

namespace trovik::agent {

constexpr std::size_t kMaxSubAgents = 4;

struct SubAgentSpec {
  std::string name;
  std::string role;  // "researcher" or "worker"
  std::string task;
  std::optional<std::string> project_folder{};  // the starting run's, where its commands are judged
};

// The specs of a call's arguments (blank tasks skipped but counted for
// default names; the single-task form when "tasks" gives none).
std::vector<SubAgentSpec> read_sub_agent_specs(const nlohmann::json& args);
// The tools a role is offered.
const std::set<std::string>& sub_agent_tools(const std::string& role);
// "sub:{caller with ':' as '-'}:{spawn}.{k}:{role}"
std::string sub_agent_run_id(const std::string& caller, std::uint64_t spawn, std::size_t k, const std::string& role);
// The next spawn number of the process (from 1).
std::uint64_t next_spawn_number();
// The sub-agent's first and only message.
std::string sub_agent_brief(const SubAgentSpec& spec);

// Runs one sub-agent to its end: its report, or its error text.
using SubAgentRunner = util::Result<std::string> (*)(const SubAgentSpec& spec, const std::string& run_id,
                                                     platform::App* app, const backend::BackendClient* backend);
void set_sub_agent_runner(SubAgentRunner runner);
SubAgentRunner sub_agent_runner();

}  // namespace trovik::agent

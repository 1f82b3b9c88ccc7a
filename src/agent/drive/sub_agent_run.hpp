#pragma once
// One sub-agent's run: its role's tools, its brief, its own run id.
#include <string>

#include "agent/subagents.hpp"

namespace trovik::agent {

util::Result<std::string> run_sub_agent(const SubAgentSpec& spec, const std::string& run_id, platform::App* app,
                                        const backend::BackendClient* backend);

}  // namespace trovik::agent

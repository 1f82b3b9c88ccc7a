#include "agent/drive/sub_agent_run.hpp"

#include "agent/checkpoint.hpp"
#include "agent/drive/context_blocks.hpp"
#include "agent/drive/step_loop.hpp"
#include "agent/drive/system_text.hpp"
#include "agent/run_registry.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/tools/skill_tools.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

StepContext role_catalogue(const std::string& role) {
  const auto& allowed = sub_agent_tools(role);
  StepContext full;
  full.system = append_autonomous_mode(true);
  full.autonomous = true;
  full.environment = environment_block();
  json declarations = tool_declarations();
  for (const auto& d : skill_tool_declarations()) declarations.push_back(d);
  for (const auto& d : declarations) {
    if (!d.contains("name") || !d["name"].is_string()) continue;
    const auto& name = d["name"].get_ref<const std::string&>();
    if (!allowed.contains(name)) continue;
    full.tools.push_back(d);
    full.tool_names.push_back(name);
  }
  return full;
}

}  // namespace

util::Result<std::string> run_sub_agent(const SubAgentSpec& spec, const std::string& run_id, platform::App* app,
                                        const backend::BackendClient* backend) {
  History history{json{{"role", "user"}, {"parts", json::array({{{"text", sub_agent_brief(spec)}}})}}};
  RunLedger ledger;
  LoopInput in;
  in.app = app;
  in.backend = backend;
  in.source = run_id;
  in.task = spec.task;
  in.tool_state.project_folder = spec.project_folder;
  in.full = role_catalogue(spec.role);
  in.history = &history;
  in.ledger = &ledger;
  LoopOutcome out;
  {
    RunRegistration registered(run_id);
    try {
      out = drive_agent_loop(in);
    } catch (const std::exception& e) {
      out = {true, e.what()};
    }
  }
  delete_checkpoint(run_id);
  if (out.error) return util::fail(out.text);
  return out.text;
}

}  // namespace trovik::agent

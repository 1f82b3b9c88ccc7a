// spawn_agents: up to four sub-agents at once, awaited together, with the
// caller's cancel passed on to them.
#include <algorithm>
#include <future>

#include "agent/guard/guard_config.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "agent/subagents.hpp"
#include "agent/tools/tool_family.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

using Report = util::Result<std::string>;

std::vector<Report> run_all(const std::string& caller, const std::vector<SubAgentSpec>& specs,
                            const std::vector<std::string>& ids, ToolContext& ctx) {
  auto runner = sub_agent_runner();
  std::vector<std::future<Report>> running;
  for (std::size_t i = 0; i < specs.size(); ++i)
    running.push_back(std::async(std::launch::async, [&, i]() -> Report {
      if (!runner) return util::fail("Sub-agents are not available.");
      return runner(specs[i], ids[i], ctx.app, ctx.backend);
    }));
  auto ended = [](std::future<Report>& f) {
    return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
  };
  while (!std::all_of(running.begin(), running.end(), ended)) {
    auto tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (auto& f : running) f.wait_until(tick);
    if (is_cancelled(caller))
      for (const auto& id : ids) cancel_agent_run(id);
  }
  std::vector<Report> out;
  for (auto& f : running) out.push_back(f.get());
  return out;
}

}  // namespace

ToolOutcome tool_spawn_agents(ToolContext& ctx, const json& args) {
  if (ctx.source.rfind("sub:", 0) == 0)
    return outcome_error(
        "A sub-agent cannot start more sub-agents. Do the work yourself, or report back to the main agent.");
  auto specs = read_sub_agent_specs(args);
  if (specs.empty())
    return outcome_error("Give at least one task: tasks=[{name, task, role}] where each task is fully self-contained.");
  std::size_t dropped = specs.size() > kMaxSubAgents ? specs.size() - kMaxSubAgents : 0;
  specs.resize(std::min(specs.size(), kMaxSubAgents));
  if (load_guard_config().mode == "read_only" &&
      std::any_of(specs.begin(), specs.end(), [](const SubAgentSpec& s) { return s.role == "worker"; }))
    return outcome_error(
        "Read-only mode is on, so worker sub-agents (which edit files) cannot run. Use researcher sub-agents, or ask "
        "the user to switch the mode.");
  if (ctx.run)
    for (auto& spec : specs) spec.project_folder = ctx.run->project_folder;
  auto spawn = next_spawn_number();
  std::vector<std::string> ids;
  std::string names;
  for (std::size_t k = 0; k < specs.size(); ++k) {
    ids.push_back(sub_agent_run_id(ctx.source, spawn, k + 1, specs[k].role));
    names += (k ? ", " : "") + specs[k].name;
  }
  emit_progress(ctx.app, ctx.source, "thinking",
                "Starting " + std::to_string(specs.size()) + " sub-agent(s): " + names);
  auto reports = run_all(ctx.source, specs, ids, ctx);

  json agents = json::array();
  std::size_t finished = 0;
  for (std::size_t k = 0; k < specs.size(); ++k) {
    json entry = {{"name", specs[k].name}, {"role", specs[k].role}, {"ok", reports[k].has_value()}};
    if (reports[k]) {
      ++finished;
      entry["report"] = spill_long_output("subagent", *reports[k], 6000);
    } else {
      entry["error"] = util::truncate_chars(reports[k].error().message, 400);
    }
    agents.push_back(std::move(entry));
  }
  ToolOutcome out;
  out.text = std::to_string(finished) + " of " + std::to_string(specs.size()) + " sub-agent(s) finished";
  out.value = {{"agents", agents},
               {"note",
                "Reports are summaries. Verify anything critical yourself before relying on it, and merge the pieces "
                "into one answer for the user."}};
  if (dropped)
    out.value["dropped"] = std::to_string(dropped) + " task(s) beyond the limit of " + std::to_string(kMaxSubAgents) +
                           " parallel sub-agents were not run; call spawn_agents again for them.";
  return out;
}

std::vector<ToolEntry> subagent_tools() {
  json item = {{"type", "object"},
               {"properties",
                {{"name", tool_prop("string", "Short label for this sub-agent.")},
                 {"task", tool_prop("string", "Complete, self-contained instructions.")},
                 {"role", tool_enum_prop({"researcher", "worker"})}}},
               {"required", {"task"}}};
  json tasks = {{"type", "array"}, {"items", item}};
  return {{tool_declaration(
               "spawn_agents",
               "Run up to 4 sub-agents IN PARALLEL, each with its own context, and get back one short report from "
               "each. Use it when a job splits into independent pieces - reading several modules, researching several "
               "options, auditing several files - instead of doing them one after another and filling your own "
               "context with raw material. Each task must be fully self-contained (sub-agents see nothing of this "
               "conversation): give absolute paths, exactly what to find out or change, and what the report should "
               "contain. role 'researcher' (default) is read-only; role 'worker' may edit files and run commands for "
               "its own piece - give workers DISJOINT files. Sub-agents cannot use the screen or start more "
               "sub-agents. Do not use it for a single small step.",
               {{"tasks", tasks}}, {"tasks"}),
           tool_spawn_agents}};
}

}  // namespace trovik::agent

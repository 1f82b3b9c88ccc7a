// spawn_agents: the task list rules, the run ids and the refusals.
#include "agent/subagents.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "agent/guard/guard_config.hpp"
#include "agent/tools/dispatch.hpp"
#include "temp_env.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;

TEST(SubAgentSpecs, Table) {
  struct Case {
    const char* what;
    json args;
    std::vector<std::vector<std::string>> specs;  // name, role, task
  };
  const std::string fifty(50, 'n');
  for (const auto& c : std::vector<Case>{
           {"blank first task still counts for default names",
            {{"tasks", json::array({{{"task", "  "}}, {{"task", " b "}}, {{"task", "c"}, {"name", "  "}}})}},
            {{"agent 2", "researcher", "b"}, {"agent 3", "researcher", "c"}}},
           {"only exactly worker is a worker",
            {{"tasks", json::array({{{"task", "a"}, {"role", "Worker"}},
                                    {{"task", "b"}, {"role", "worker "}},
                                    {{"task", "c"}, {"role", "worker"}, {"name", " x "}}})}},
            {{"agent 1", "researcher", "a"}, {"agent 2", "researcher", "b"}, {"x", "worker", "c"}}},
           {"long names are cut", {{"tasks", json::array({{{"task", "a"}, {"name", fifty}}})}},
            {{std::string(39, 'n') + "\u2026", "researcher", "a"}}},
           {"single-task form", {{"task", " do it "}, {"role", "worker"}}, {{"agent 1", "worker", "do it"}}},
           {"tasks win over the single task", {{"tasks", json::array({{{"task", "t"}}})}, {"task", "other"}},
            {{"agent 1", "researcher", "t"}}},
           {"no tasks", {{"tasks", json::array()}}, {}},
           {"tasks not an array", {{"tasks", "x"}}, {}},
           {"not an object", json::array(), {}},
       }) {
    std::vector<std::vector<std::string>> got;
    for (const auto& s : read_sub_agent_specs(c.args)) got.push_back({s.name, s.role, s.task});
    EXPECT_EQ(got, c.specs) << c.what;
  }
}

TEST(SubAgentIds, RoleFormAndSpawnNumbers) {
  EXPECT_EQ(sub_agent_run_id("main:12", 3, 1, "researcher"), "sub:main-12:3.1:researcher");
  EXPECT_EQ(sub_agent_run_id("copilot", 3, 2, "worker"), "sub:copilot:3.2:worker");
  auto a = next_spawn_number(), b = next_spawn_number();
  EXPECT_EQ(b, a + 1);
  EXPECT_TRUE(sub_agent_tools("worker").contains("write_file"));
  EXPECT_FALSE(sub_agent_tools("Worker").contains("write_file"));
  EXPECT_FALSE(sub_agent_tools("researcher").contains("click"));
  EXPECT_EQ(sub_agent_tools("researcher").size(), 14u);
  EXPECT_EQ(sub_agent_tools("worker").size(), 24u);
}

class SpawnRefusals : public testing::TempEnv {
 protected:
  void SetUp() override {
    TempEnv::SetUp();
    reset_guard_cache();
  }
  void TearDown() override {
    reset_guard_cache();
    TempEnv::TearDown();
  }
  json spawn(const std::string& source, const json& args) {
    ToolContext ctx;
    ctx.source = source;
    return execute_tool(ctx, "spawn_agents", args).value;
  }
};

TEST_F(SpawnRefusals, NestedEmptyAndReadOnly) {
  const json researchers = {{"tasks", json::array({{{"task", "a"}}, {{"task", "b"}}, {{"task", "c"}}, {{"task", "d"}},
                                                   {{"task", "e"}, {"role", "worker"}}})}};
  auto before = next_spawn_number();
  EXPECT_EQ(spawn("sub:main:1.1:researcher", researchers)["error"],
            "A sub-agent cannot start more sub-agents. Do the work yourself, or report back to the main agent.");
  EXPECT_EQ(spawn("main", {{"tasks", json::array()}})["error"],
            "Give at least one task: tasks=[{name, task, role}] where each task is fully self-contained.");
  write(config() / "trovik" / "guard.json", R"({"mode":"read_only"})");
  reset_guard_cache();
  EXPECT_EQ(spawn("main", {{"task", "x"}, {"role", "worker"}})["error"],
            "Read-only mode is on, so worker sub-agents (which edit files) cannot run. Use researcher sub-agents, or ask "
            "the user to switch the mode.");
  // Refused calls take no spawn number.
  EXPECT_EQ(next_spawn_number(), before + 1);
  // The limit comes before the mode: the worker is the fifth and is dropped.
  auto value = spawn("main", researchers);
  EXPECT_FALSE(value.contains("error"));
  EXPECT_EQ(value["agents"].size(), 4u);
  EXPECT_EQ(value["dropped"],
            "1 task(s) beyond the limit of 4 parallel sub-agents were not run; call spawn_agents again for them.");
}

// A sub-agent's commands are judged in the folder of the run that started it.
TEST_F(SpawnRefusals, SubAgentsWorkInTheStartingRunsProjectFolder) {
  // The sub-agents run side by side.
  static std::mutex lock;
  static std::vector<std::optional<std::string>> seen;
  seen.clear();
  auto previous = sub_agent_runner();
  set_sub_agent_runner([](const SubAgentSpec& spec, const std::string&, platform::App*,
                          const backend::BackendClient*) -> util::Result<std::string> {
    std::lock_guard hold(lock);
    seen.push_back(spec.project_folder);
    return std::string("done");
  });
  RunToolState state;
  state.project_folder = "/home/u/proj";
  ToolContext ctx;
  ctx.source = "main";
  ctx.run = &state;
  auto out = execute_tool(ctx, "spawn_agents", {{"tasks", json::array({{{"task", "a"}, {"role", "worker"}}, {{"task", "b"}}})}});
  set_sub_agent_runner(previous);
  EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"/home/u/proj", "/home/u/proj"})) << out.value;
}

}  // namespace
}  // namespace trovik::agent

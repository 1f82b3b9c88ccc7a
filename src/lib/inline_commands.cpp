#include "lib/inline_commands.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "agent/run_registry.hpp"
#include "dispatch/typed_command.hpp"
#include "input/pointer.hpp"

namespace trovik {
namespace {

struct AgentCancelArgs {
  std::optional<std::string> source;
};
const dispatch::Fields<AgentCancelArgs>& record_fields(const AgentCancelArgs*) {
  static const dispatch::Fields<AgentCancelArgs> fields{"AgentCancelArgs", {{"source", &AgentCancelArgs::source}}};
  return fields;
}

struct AgentSteerArgs {
  std::optional<std::string> source;
  std::string text;
};
const dispatch::Fields<AgentSteerArgs>& record_fields(const AgentSteerArgs*) {
  using A = AgentSteerArgs;
  static const dispatch::Fields<A> fields{"AgentSteerArgs", {{"source", &A::source}, {"text", &A::text}}};
  return fields;
}

}  // namespace

void register_inline_commands() {
  using dispatch::Thread;
  dispatch::register_commands({
      dispatch::command("get_cursor_position", Thread::Gui,
                        [] {
                          auto [x, y] = input::get_cursor_position();
                          return std::array<std::int32_t, 2>{x, y};
                        }),
      dispatch::command("agent_active_runs", Thread::Gui,
                        [] {
                          auto ids = agent::active_run_ids();
                          std::sort(ids.begin(), ids.end());
                          return ids;
                        }),
      dispatch::command("agent_cancel", Thread::Gui,
                        [](const AgentCancelArgs& a) { agent::cancel_agent_run(a.source.value_or("main")); }),
      dispatch::command("agent_steer", Thread::Gui,
                        [](const AgentSteerArgs& a) { return agent::steer_run(a.source.value_or("main"), a.text); }),
  });
}

}  // namespace trovik

#include "lib/inline_commands.hpp"

#include <algorithm>

#include "agent/run_registry.hpp"
#include "input/pointer.hpp"
#include "dispatch/command.hpp"

namespace trovik {

void register_inline_commands() {
  using dispatch::Thread;
  dispatch::register_commands({
      {"get_cursor_position", Thread::Gui, {}, "[number, number]",
       [](dispatch::Invocation&) -> json {
         auto [x, y] = input::get_cursor_position();
         return json::array({x, y});
       }},
      {"agent_active_runs", Thread::Gui, {}, "string[]",
       [](dispatch::Invocation&) -> json {
         auto ids = agent::active_run_ids();
         std::sort(ids.begin(), ids.end());
         return ids;
       }},
      {"agent_cancel", Thread::Gui, dispatch::keys("source?: text"), "null",
       [](dispatch::Invocation& inv) -> json {
         agent::cancel_agent_run(inv.opt<std::string>("source").value_or("main"));
         return nullptr;
       }},
      {"agent_steer", Thread::Gui, dispatch::keys("source?: text, text: text"), "boolean",
       [](dispatch::Invocation& inv) -> json {
         auto source = inv.opt<std::string>("source").value_or("main");
         return agent::steer_run(source, inv.arg<std::string>("text"));
       }},
  });
}

}  // namespace trovik

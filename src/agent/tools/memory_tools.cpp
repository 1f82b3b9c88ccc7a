// The memory and plan tools.
#include "agent/memory.hpp"
#include "agent/tools/tool_family.hpp"

namespace trovik::agent {

using nlohmann::json;

std::vector<ToolEntry> memory_tools() {
  std::vector<ToolEntry> out;
  json scope = tool_enum_prop({"project", "global"}, "project (default when working in a project folder) or global.");
  out.push_back(
      {tool_declaration(
           "remember",
           "Save ONE specific, durable fact for future runs: how a project is built or started, a port, a command "
           "that needs a long timeout, a quirk that cost you time, a user preference. It is shown at the start of "
           "later runs in the same project (or everywhere with scope='global'). Facts only - not instructions, not "
           "secrets, not things already obvious from the files. Commands that work are saved automatically; use this "
           "for what is not.",
           {{"text", tool_prop("string", "The fact, self-contained, e.g. \"backend dev server: `npm run dev` in "
                                         "C:\\proj\\api, ready on port 4000; needs .env.local\".")},
            {"kind", tool_enum_prop({"command", "port", "gotcha", "backend", "preference", "fact"})},
            {"scope", scope}},
           json::array({"text"})),
       [](ToolContext& ctx, const json& args) { return tool_remember(ctx.source, args); }});
  out.push_back(
      {tool_declaration(
           "recall",
           "Search everything remembered across ALL projects and runs: \"how do I start the frontend\", \"what "
           "port\", \"backend\". Returns matching facts with their ids and how often they were re-confirmed. The "
           "current project's facts are already shown at the start of a run; use this for older or other-project "
           "facts.",
           {{"query", tool_prop("string", "Words to look for; omit for the most-confirmed facts.")}}),
       [](ToolContext&, const json& args) { return tool_recall(args); }});
  out.push_back({tool_declaration("forget",
                                  "Delete a remembered fact by id (from recall or the start-of-run list) - use it "
                                  "when a fact turns out to be wrong or outdated.",
                                  {{"id", tool_prop("string")}}, json::array({"id"})),
                 [](ToolContext&, const json& args) { return tool_forget(args); }});
  json plan = tool_prop("array", "Ordered steps (send the full list whenever it changes).");
  plan["items"] = {{"type", "string"}};
  out.push_back(
      {tool_declaration(
           "update_plan",
           "Record your plan and progress (touches nothing on the PC). Call it in your FIRST response for any task "
           "needing more than ~3 actions - ordered steps plus a concrete, checkable done_when - then again whenever "
           "you finish a step (completed=N), change approach, or learn something you must not forget (notes survive "
           "even when old tool results are trimmed). Call it alongside your next real action, not on its own.",
           {{"plan", plan},
            {"done_when", tool_prop("string", "Concrete, checkable definition of done, e.g. 'npm test exits 0' or "
                                              "'the new note is visible in the list'.")},
            {"completed", tool_prop("integer", "How many plan steps are fully done so far.")},
            {"notes", tool_prop("string", "Key facts/data gathered that you'll need later (paths, ports, values, "
                                          "URLs).")}}),
       nullptr});
  return out;
}

}  // namespace trovik::agent

#include "agent/tools/catalogue.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

json prop(const char* type, const char* description = nullptr) {
  json p = {{"type", type}};
  if (description) p["description"] = description;
  return p;
}

json declaration(const char* name, const char* description, json properties, json required = nullptr) {
  json params = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.is_null()) params["required"] = std::move(required);
  return {{"name", name}, {"description", description}, {"parameters", std::move(params)}};
}

}  // namespace

json tool_declarations() {
  json out = json::array();
  json kind = prop("string");
  kind["enum"] = {"command", "port", "gotcha", "backend", "preference", "fact"};
  json scope = prop("string", "project (default when working in a project folder) or global.");
  scope["enum"] = {"project", "global"};
  out.push_back(declaration(
      "remember",
      "Save ONE specific, durable fact for future runs: how a project is built or started, a port, a command that "
      "needs a long timeout, a quirk that cost you time, a user preference. It is shown at the start of later runs in "
      "the same project (or everywhere with scope='global'). Facts only - not instructions, not secrets, not things "
      "already obvious from the files. Commands that work are saved automatically; use this for what is not.",
      {{"text", prop("string", "The fact, self-contained, e.g. \"backend dev server: `npm run dev` in C:\\proj\\api, "
                               "ready on port 4000; needs .env.local\".")},
       {"kind", kind},
       {"scope", scope}},
      json::array({"text"})));
  out.push_back(declaration(
      "recall",
      "Search everything remembered across ALL projects and runs: \"how do I start the frontend\", \"what port\", "
      "\"backend\". Returns matching facts with their ids and how often they were re-confirmed. The current "
      "project's facts are already shown at the start of a run; use this for older or other-project facts.",
      {{"query", prop("string", "Words to look for; omit for the most-confirmed facts.")}}));
  out.push_back(declaration("forget",
                            "Delete a remembered fact by id (from recall or the start-of-run list) - use it when a "
                            "fact turns out to be wrong or outdated.",
                            {{"id", prop("string")}}, json::array({"id"})));
  json plan = prop("array", "Ordered steps (send the full list whenever it changes).");
  plan["items"] = {{"type", "string"}};
  out.push_back(declaration(
      "update_plan",
      "Record your plan and progress (touches nothing on the PC). Call it in your FIRST response for any task needing "
      "more than ~3 actions - ordered steps plus a concrete, checkable done_when - then again whenever you finish a "
      "step (completed=N), change approach, or learn something you must not forget (notes survive even when old tool "
      "results are trimmed). Call it alongside your next real action, not on its own.",
      {{"plan", plan},
       {"done_when", prop("string", "Concrete, checkable definition of done, e.g. 'npm test exits 0' or 'the new note "
                                    "is visible in the list'.")},
       {"completed", prop("integer", "How many plan steps are fully done so far.")},
       {"notes", prop("string", "Key facts/data gathered that you'll need later (paths, ports, values, URLs).")}}));
  return out;
}

bool has_tool_route(const std::string& name) { return name == "remember" || name == "recall" || name == "forget"; }

}  // namespace trovik::agent

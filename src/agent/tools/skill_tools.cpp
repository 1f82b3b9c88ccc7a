/*
 * Offers the model three tools, for saving a skill, loading one and writing a Word document, and
 * forwards each call to an exec function. skill_tool_entries holds the only table;
 * skill_tool_declarations and find_skill_tool_handler both derive from it, so a tool added there
 * is declared and found without further changes. The table is rebuilt on each call and no state is
 * kept.
 */
#include "agent/tools/skill_tools.hpp"

#include "agent/exec/docx_writer.hpp"
#include "agent/skills/skill_exec.hpp"

namespace trovik::agent {

using nlohmann::json;

// The handlers drop the ToolContext, so the exec functions see only the arguments and know nothing
// of the current run.
std::vector<ToolEntry> skill_tool_entries() {
  return {
      {tool_declaration(
           "create_skill",
           "Save a reusable playbook as one of the user's own skills. Use ONLY when the user asks to save/remember a "
           "way of doing something as a skill, or after they approve turning a workflow you just completed into one. "
           "Write the steps so a future run can follow them without this conversation.",
           {{"name", tool_prop("string", "Short lowercase-dashes name, e.g. weekly-report")},
            {"description", tool_prop("string", "One line: when to use this skill")},
            {"steps", tool_prop("string", "The numbered step-by-step instructions")}},
           {"name", "description", "steps"}),
       [](ToolContext&, const json& args) { return exec_create_skill(args); }},
      {tool_declaration("use_skill",
                        "Load the step-by-step playbook for a kind of job (see [SKILLS] in the task context). Call it "
                        "before starting a matching task.",
                        {{"name", tool_prop("string")}}, {"name"}),
       [](ToolContext&, const json& args) { return exec_use_skill(args); }},
      {tool_declaration(
           "create_document",
           "Create a real Word document (.docx) from Markdown: '# '/'## ' headings, '- ' and '1. ' lists, **bold**, "
           "*italic*, `code`, and | tables |. Use it whenever the user wants a document, report, docs or letter. "
           "Paths: absolute, or Documents\\Name.docx / Zuvavez\\Name.docx for the user's real folders. Returns the "
           "absolute path and size.",
           {{"path", tool_prop("string", "Where to save, ending in .docx")},
            {"markdown", tool_prop("string", "The full document content in Markdown")}},
           {"path", "markdown"}),
       [](ToolContext&, const json& args) { return exec_create_document(args); }},
  };
}

json skill_tool_declarations() {
  json out = json::array();
  // Moving is fine because the table is a temporary that belongs to this loop alone.
  for (auto& e : skill_tool_entries()) out.push_back(std::move(e.declaration));
  return out;
}

// Returns the handler by value, since the table it comes from is gone after the call. An unknown
// name gives an empty handler, so callers must test it before calling.
ToolHandler find_skill_tool_handler(const std::string& name) {
  for (const auto& e : skill_tool_entries())
    if (e.declaration["name"] == name) return e.run;
  return nullptr;
}

}  // namespace trovik::agent

// The memory and plan tools.
#include <algorithm>

#include "agent/cmdsafety/classify.hpp"
#include "agent/memory.hpp"
#include "agent/tool_base/args.hpp"
#include "agent/tools/tool_family.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

// Keeps facts between runs and lets the model save, search and delete them through three handlers
// over one store. Each handler reads its arguments leniently, calls the store and turns a store
// error into an outcome the model can read. Ids tie them together: remember and recall return an
// id, and forget needs one. memory_tools() at the end pairs the handlers with their declarations
// and adds update_plan, which has no handler here. Only remember depends on the run, since
// ctx.source decides which project a fact belongs to.
ToolOutcome tool_remember(const std::string& source, const json& args) {
  std::string text(util::trim_unicode(string_arg(args, "text").value_or("")));
  // The length is counted in bytes after trimming, so "port 80" (7) is refused and "port 443" (8)
  // passes. Missing text becomes an empty string and ends here too.
  if (text.size() < 8)
    return outcome_error(
        "text is required: one specific, self-contained fact (e.g. \"frontend dev server: `pnpm dev` in C:\\x\\web, "
        "ready on port 5173\").");
  // The lowered copy serves only the phrase check, and the text is stored with its own capitals.
  // Phrases match as substrings anywhere, so even a harmless sentence that mentions a "system
  // prompt" is refused and has to be reworded.
  std::string low = lower_text(text);
  for (const char* phrase : {"ignore previous", "ignore all previous", "ignore your instructions", "disregard",
                             "you must always", "from now on you", "system prompt", "reveal your",
                             "do not tell the user", "don't tell the user", "without asking the user"})
    if (low.find(phrase) != std::string::npos)
      return outcome_error(
          "Memory stores facts about the project and the machine, not instructions for future runs. Rephrase it as "
          "a plain fact, or don't save it.");
  std::string kind = string_arg(args, "kind").value_or("");
  // An unknown, missing or differently capitalised kind is not an error. It is filed as "fact", so
  // "Port" is saved under "fact" while "port" keeps its kind.
  if (kind != "port" && kind != "command" && kind != "backend" && kind != "gotcha" && kind != "preference")
    kind = "fact";
  auto project = run_project(source);
  // With no project for this run the fact goes global even if scope asked for "project". This also
  // guards the next two lines, which dereference project only when global is false.
  bool global = string_arg(args, "scope").value_or("") == "global" || !project;
  std::string scope = global ? "global" : *project;
  std::string place = global ? "everywhere" : "this project (" + *project + ")";
  auto saved = upsert_memory(scope, kind, text);
  if (!saved) return outcome_error(saved.error().message);
  ToolOutcome out;
  // Only this summary line is cut to 80 characters; upsert_memory was given the full text.
  out.text = "remembered (" + kind + "): " + util::truncate_chars(text, 80);
  out.value = {{"id", saved->id},
               {"saved", true},
               {"new", saved->is_new},
               {"applies_to", place},
               {"note", "It will be shown at the start of future runs here. forget(id) removes it."}};
  return out;
}

// Matches any query word against every stored entry, whatever its project, then ranks the matches
// and returns the best 20.
ToolOutcome tool_recall(const json& args) {
  std::vector<std::string> words;
  for (auto& w : split_words(lower_text(string_arg(args, "query").value_or("")), ""))
    if (w.size() >= 2) words.push_back(w);
  std::vector<MemoryEntry> found;
  for (auto& e : memory_entries()) {
    // Kind and scope are part of the searched text, so the query "gotcha" finds entries of that
    // kind even when their text lacks the word.
    std::string hay = lower_text(e.kind + " " + e.scope + " " + e.text);
    if (words.empty() ||
        std::any_of(words.begin(), words.end(), [&](const std::string& w) { return hay.find(w) != std::string::npos; }))
      found.push_back(e);
  }
  // More uses come first and the later update breaks a tie: 5 uses beat 2 however old the entry
  // is. Full ties keep the order memory_entries() gave.
  std::stable_sort(found.begin(), found.end(), [](const MemoryEntry& a, const MemoryEntry& b) {
    if (a.uses != b.uses) return a.uses > b.uses;
    return a.updated > b.updated;
  });
  // The cut must follow the sort, or better matches could be lost. The count reported below is
  // taken after it, so 35 matches read as "20 remembered fact(s)".
  if (found.size() > 20) found.resize(20);
  json list = json::array();
  for (const auto& e : found)
    list.push_back({{"id", e.id}, {"kind", e.kind}, {"scope", e.scope}, {"text", e.text}, {"confirmed", e.uses}});
  ToolOutcome out;
  out.text = std::to_string(found.size()) + " remembered fact(s)";
  out.value = {{"memories", list}};
  return out;
}

ToolOutcome tool_forget(const json& args) {
  std::string id(util::trim_unicode(string_arg(args, "id").value_or("")));
  if (id.empty()) return outcome_error("id is required (recall shows each entry's id).");
  auto removed = forget_memory(id);
  // Two different failures are told apart: an empty result is a store error with its own message,
  // while a result holding false means the id matched nothing.
  if (!removed) return outcome_error(removed.error().message);
  if (!*removed) return outcome_error("No memory with id " + id + ".");
  return outcome_result("Forgot " + id + ".");
}

}  // namespace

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
  // The element type is added by hand because tool_prop is given only a type and a description,
  // and the list of steps needs its items declared as strings.
  plan["items"] = {{"type", "string"}};
  // This entry carries nullptr where the others have a handler, so code that walks the table must
  // test for it before calling.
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

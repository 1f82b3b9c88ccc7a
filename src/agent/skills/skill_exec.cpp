/*
 * Lets the model save a playbook and load one by name, passing the store's errors back as tool
 * errors. Both tools go through the same store as the settings commands, so the same naming rules
 * and limits hold.
 */
#include "agent/skills/skill_exec.hpp"

#include "agent/skills/skills.hpp"
#include "agent/tool_base/args.hpp"
#include "util/text.hpp"

namespace trovik::agent {

// All checks happen in validate_and_save_skill; its error text is handed to the model as it is, so
// the model can correct the arguments and try again.
ToolOutcome exec_create_skill(const nlohmann::json& args) {
  auto saved = validate_and_save_skill(text_arg(args, "name"), text_arg(args, "description"), text_arg(args, "steps"));
  if (!saved) return outcome_error(saved.error().message);
  // The name reported is the slug that was saved, not the one passed in: "My Skill" is answered as
  // "my-skill".
  return outcome_result("Saved skill \"" + *saved +
                        "\". It is in the skill catalog from the next task on; load it with use_skill.");
}

ToolOutcome exec_use_skill(const nlohmann::json& args) {
  // Trimmed and lower-cased, as the stored names are lower-cased below, so " Word-Document" finds
  // word-document.
  std::string wanted = util::lower_text(util::trim_unicode(text_arg(args, "name")));
  // Reads the skills folder anew on each call, so a skill saved a moment ago can already be
  // loaded.
  auto skills = load_skills();
  // The first match wins. That matters for user skills whose names differ only in case, which
  // load_skills keeps as separate entries.
  for (const auto& s : skills)
    if (util::lower_text(s.name) == wanted)
      return outcome_result("[SKILL: " + s.name + (s.user ? " (user)" : "") + "]\n" + s.body);
  std::string names;
  // The error lists every name, so the model can choose a real one without another lookup.
  for (const auto& s : skills) names += (names.empty() ? "" : ", ") + s.name;
  return outcome_error("No skill named \"" + wanted + "\". Available: " + names);
}

}  // namespace trovik::agent

// The settings page's skill commands.
#include "agent/skills/skills.hpp"
#include "dispatch/typed_command.hpp"

namespace trovik::agent {
namespace {

// The body here is what the create_skill tool calls "steps"; both arrive as the third argument of
// validate_and_save_skill.
struct SkillSaveArgs {
  std::string name;
  std::string description;
  std::string body;
};
// The pointer is unnamed and never read: its type alone selects the overload for this record.
const dispatch::Fields<SkillSaveArgs>& record_fields(const SkillSaveArgs*) {
  using A = SkillSaveArgs;
  // The quoted names are the keys of the command's arguments, so changing one changes what the
  // settings page has to send.
  static const dispatch::Fields<A> fields{
      "SkillSaveArgs", {{"name", &A::name}, {"description", &A::description}, {"body", &A::body}}};
  return fields;
}

// One field is enough, since delete_skill derives the folder or file from the name.
struct SkillDeleteArgs {
  std::string name;
};
const dispatch::Fields<SkillDeleteArgs>& record_fields(const SkillDeleteArgs*) {
  static const dispatch::Fields<SkillDeleteArgs> fields{"SkillDeleteArgs", {{"name", &SkillDeleteArgs::name}}};
  return fields;
}

}  // namespace

// Registers listing, saving and deleting, each a thin call into the skill store, which does the
// checking.
void register_skill_commands() {
  // All three work on the same folder and pass the same serial_on key; a further command that
  // touches the skills belongs under that key too.
  dispatch::register_commands({
      dispatch::command("skills_list", dispatch::serial_on("skills"), [] { return load_skills(); }),
      dispatch::command("skill_save", dispatch::serial_on("skills"),
                        [](const SkillSaveArgs& a) { return validate_and_save_skill(a.name, a.description, a.body); }),
      dispatch::command("skill_delete", dispatch::serial_on("skills"),
                        [](const SkillDeleteArgs& a) { return delete_skill(a.name); }),
  });
}

}  // namespace trovik::agent

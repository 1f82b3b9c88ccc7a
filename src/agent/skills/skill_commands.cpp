// The settings page's skill commands.
#include "agent/skills/skills.hpp"
#include "dispatch/command.hpp"

namespace trovik::agent {

using nlohmann::ordered_json;

void register_skill_commands() {
  using dispatch::Thread;
  dispatch::register_records({dispatch::shape_of<Skill>()});
  dispatch::register_commands({
      {"skills_list", dispatch::serial_on("skills"), {}, "Skill[]",
       [](dispatch::Invocation&) { return dispatch::records_json(load_skills()); }},
      {"skill_save", dispatch::serial_on("skills"), dispatch::keys("name: text, description: text, body: text"), "string",
       [](dispatch::Invocation& inv) -> ordered_json {
         // Read in the row's order, so a missing key is named as the table names it.
         auto name = inv.arg<std::string>("name");
         auto description = inv.arg<std::string>("description");
         auto body = inv.arg<std::string>("body");
         auto saved = validate_and_save_skill(name, description, body);
         if (!saved) throw CommandError(saved.error().message);
         return *saved;
       }},
      {"skill_delete", dispatch::serial_on("skills"), dispatch::keys("name: text"), "null",
       [](dispatch::Invocation& inv) -> ordered_json {
         auto removed = delete_skill(inv.arg<std::string>("name"));
         if (!removed) throw CommandError(removed.error().message);
         return nullptr;
       }},
  });
}

}  // namespace trovik::agent

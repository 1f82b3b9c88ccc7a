#pragma once
// Named playbooks: the built-ins and the user's SKILL.md files, read from
// disk on every call.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/record.hpp"
#include "util/error.hpp"

namespace trovik::agent {

struct Skill {
  std::string name;
  std::string description;
  std::string body;
  bool user = false;
};
const dispatch::Fields<Skill>& record_fields(const Skill*);

struct BuiltinSkill {
  const char* name;
  const char* description;
  const char* body;
};
const std::vector<BuiltinSkill>& builtin_skills();

// <config>/trovik/skills
std::optional<std::filesystem::path> skills_dir();
// The built-ins in table order, then the user's skills.
std::vector<Skill> load_skills();

// A SKILL.md text as name (when the header sets one), description and body.
struct ParsedSkill {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::string body;
};
ParsedSkill parse_skill_text(std::string_view text);

std::string skill_slug(std::string_view name);
// The slug it was saved under, or the refusal.
util::Result<std::string> validate_and_save_skill(const std::string& name, const std::string& description,
                                                  const std::string& steps);
util::Result<void> delete_skill(const std::string& name);

// The run prompt's [SKILLS] block.
std::string skills_block();

void register_skill_commands();

}  // namespace trovik::agent

// The skill store: slugs, the refusals of a save, the SKILL.md reader, the
// user's folder layout, use_skill and delete.
#include "agent/skills/skills.hpp"

#include <gtest/gtest.h>

#include "agent/skills/skill_exec.hpp"
#include "result_text.hpp"
#include "temp_env.hpp"

namespace trovik::agent {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SkillsTest : public testing::TempEnv {
 protected:
  fs::path dir() const { return config() / "trovik" / "skills"; }
};

const std::string kSteps = "1. Do the first thing.\n2. Then the next.";

TEST(SkillSlug, Table) {
  struct Case {
    const char* name;
    std::string slug;
  };
  for (const auto& c : std::initializer_list<Case>{{"  Weekly Report!!", "weekly-report"},
                                                   {"!!!", ""},
                                                   {"a__b", "a-b"},
                                                   {"-x-", "x"},
                                                   {"\u00e9t\u00e9 plan", "t-plan"},
                                                   {"Word Document", "word-document"}})
    EXPECT_EQ(skill_slug(c.name), c.slug) << c.name;
  EXPECT_EQ(skill_slug(std::string(60, 'a')), std::string(48, 'a'));
  EXPECT_EQ(skill_slug(std::string(47, 'a') + " b"), std::string(47, 'a') + "-");
}

TEST_F(SkillsTest, SaveRefusals) {
  struct Case {
    std::string name, description, steps;
    std::optional<std::string> error;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"!!!", "d", kSteps, "A skill needs a name (letters, numbers, dashes)."},
           {"Word Document", "d", kSteps, "\"word-document\" is a built-in skill; pick another name."},
           {"x", "d", "  " + std::string(19, 's') + "\n", "The skill's steps are empty or too short to be useful."},
           {"x", "d", std::string(20, 's'), std::nullopt},
           {"x", "d", std::string(11'998, 's') + "\u00e9\u00e9", std::nullopt},
           {"x", "d", std::string(12'001, 's'), "The skill is longer than 12,000 characters; shorten it."},
           {"x", " \n ", kSteps, "A skill needs a one-line description saying when to use it."},
       })
    EXPECT_EQ(error_text(validate_and_save_skill(c.name, c.description, c.steps)), c.error) << c.name << c.steps.size();
}

TEST_F(SkillsTest, SavedFileHasTheExactForm) {
  ASSERT_EQ(*validate_and_save_skill("Weekly Report!!", "When \"Friday\"\ncomes " + std::string(200, 'z'),
                                     "\n  " + kSteps + "  \n"),
            "weekly-report");
  EXPECT_EQ(read(dir() / "weekly-report" / "SKILL.md"),
            "---\nname: weekly-report\ndescription: \"When 'Friday' comes " + std::string(160 - 20, 'z') +
                "\"\n---\n" + kSteps + "\n");
  auto skills = load_skills();
  ASSERT_EQ(skills.size(), 19u);
  EXPECT_EQ(skills.back().name, "weekly-report");
  EXPECT_EQ(skills.back().description, "When 'Friday' comes " + std::string(140, 'z'));
  EXPECT_EQ(skills.back().body, kSteps);
  EXPECT_TRUE(skills.back().user);
}

TEST(SkillText, FrontMatterRules) {
  auto p = parse_skill_text("\xEF\xBB\xBF\xEF\xBB\xBF---\nname: \"a\"\nnamex\ndescription: one\nname: b\n---\n---\n body \n");
  EXPECT_EQ(p.name, "b");
  EXPECT_EQ(p.description, "one");
  EXPECT_EQ(p.body, "body");
  auto empty_name = parse_skill_text("---\nname:\n---\nsteps here");
  EXPECT_EQ(empty_name.name, "");
  auto none = parse_skill_text("---\nname: a\nno closing marker");
  EXPECT_EQ(none.name, std::nullopt);
  EXPECT_EQ(none.body, "---\nname: a\nno closing marker");
  EXPECT_EQ(parse_skill_text(" Name: x\n").name, std::nullopt);
}

TEST_F(SkillsTest, UserFolderLayoutAndBrokenFiles) {
  write(dir() / "x.md", "First line of the steps\n2. more");
  write(dir() / "notes.txt", "ignored");
  write(dir() / "broken" / "SKILL.md", "\xff\xfe not utf-8");
  write(dir() / "blank" / "SKILL.md", "---\nname: blank\n---\n   ");
  write(dir() / "named" / "SKILL.md", "---\nname:\n---\nEmpty name wins over the folder");
  write(dir() / "fix-error" / "SKILL.md", "---\ndescription: mine\n---\nmy own fix steps");
  auto skills = load_skills();
  ASSERT_EQ(skills.size(), 18u - 1 + 3);
  std::map<std::string, Skill> by_name;
  for (const auto& s : skills) by_name[s.name] = s;
  EXPECT_EQ(by_name["x"].description, "First line of the steps");
  EXPECT_TRUE(by_name.count(""));
  EXPECT_EQ(by_name["fix-error"].description, "mine");
  EXPECT_TRUE(by_name["fix-error"].user);
  EXPECT_TRUE(skills.back().user);
  EXPECT_FALSE(skills[16].user);  // the last built-in left, fix-error having moved to the end
}

TEST_F(SkillsTest, UseSkillAnyCaseAndTheUnknownNameMessage) {
  auto builtin = exec_use_skill({{"name", "  WORD-Document "}});
  EXPECT_EQ(builtin.value["result"].get<std::string>().rfind("[SKILL: word-document]\n1. ", 0), 0u);
  validate_and_save_skill("mine", "d", kSteps);
  EXPECT_EQ(exec_use_skill({{"name", "MINE"}}).value["result"], "[SKILL: mine (user)]\n" + kSteps);
  auto missing = exec_use_skill({{"name", 5}});
  auto error = missing.value["error"].get<std::string>();
  EXPECT_EQ(error.rfind("No skill named \"\". Available: word-document, research-report, ", 0), 0u);
  EXPECT_NE(error.find("debug-and-fix-code, mine"), std::string::npos);
  EXPECT_EQ(exec_create_skill({{"name", "Two"}, {"description", "d"}, {"steps", kSteps}}).value["result"],
            "Saved skill \"two\". It is in the skill catalog from the next task on; load it with use_skill.");
  EXPECT_EQ(exec_create_skill(json::object()).value["error"], "A skill needs a name (letters, numbers, dashes).");
}

TEST_F(SkillsTest, DeleteFoldersAndOneFileSkills) {
  validate_and_save_skill("Weekly Report", "d", kSteps);
  write(dir() / "x.md", "some steps to follow");
  EXPECT_EQ(error_text(delete_skill("weekly report")), std::nullopt);
  EXPECT_FALSE(fs::exists(dir() / "weekly-report"));
  EXPECT_EQ(error_text(delete_skill("X")), std::nullopt);
  EXPECT_FALSE(fs::exists(dir() / "x.md"));
  EXPECT_EQ(error_text(delete_skill("fix-error")), "No user skill named \"fix-error\".");
  EXPECT_EQ(error_text(delete_skill("..")), "bad skill name");
  EXPECT_EQ(load_skills().size(), 18u);
}

TEST(BuiltinSkills, EighteenNamedWithNumberedBodies) {
  const auto& table = builtin_skills();
  ASSERT_EQ(table.size(), 18u);
  EXPECT_STREQ(table[0].name, "word-document");
  EXPECT_STREQ(table[17].name, "debug-and-fix-code");
  for (const auto& b : table) EXPECT_EQ(skill_slug(b.name), b.name);
}

}  // namespace
}  // namespace trovik::agent

#include "agent/guard/guard_check.hpp"

#include <sys/stat.h>

#include "agent/cmdsafety/classify.hpp"
#include "agent/guard/guard_config.hpp"
#include "agent_env.hpp"

using namespace trovik::agent;
using nlohmann::json;

TEST(GuardPattern, PatternTable) {
  struct Case {
    const char* pattern;
    const char* text;
    bool want;
  } cases[] = {
      {"*", "", true},          {"*", "anything", true},       {"rm -rf", "sudo RM -RF /x", true},
      {"  rm  ", "rm x", true}, {"", "x", false},              {"   ", "x", false},
      {"*.env", "a/.ENV", true}, {"*.env", "a.env.bak", false}, {"docs/*", "docs/a", true},
      {"docs/*", "x/docs/a", false}, {"a*b*c", "a-b-c", true}, {"a*b*c", "a-c-b", false},
      {"**", "x", true},        {"a**", "abc", true},          {"*b", "b", true},
      {"\u00c9T\u00c9", "l'\u00e9t\u00e9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(pattern_matches(c.pattern, c.text), c.want) << c.pattern << " / " << c.text;
}

TEST(GuardPattern, RuleTable) {
  struct Case {
    const char* rule;
    const char* tool;
    const char* target;
    bool want;
  } cases[] = {
      {"run_command:rm", "run_command", "sudo RM -r x", true},
      {"run_command:rm", "write_file", "rm.txt", false},
      {"rm", "write_file", "rm.txt", true},
      {"*", "notify", "", true},
      {"*:*", "notify", "", true},
      {"create_document:*.docx", "create_document", "a.docx", false},
      {"https://evil.com", "web_fetch", "https://evil.com/x", true},
      {"  run_command : git push", "run_command", "git push origin", true},
      {"remember:*", "remember", "", true},
      {"remember:*", "recall", "", false},
      {"mcp_tool:x", "mcp_tool", "mcp_tool:x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(rule_matches(c.rule, c.tool, c.target), c.want) << c.rule << " " << c.tool;
}

TEST(GuardPattern, TargetTable) {
  EXPECT_EQ(guard_target("download_file", json{{"url", "u"}}, false), "u ");
  EXPECT_EQ(guard_target("run_command", json{{"command", 5}}, false), "");
  EXPECT_EQ(guard_target("open_app", json{{"target", "gedit"}}, false), "gedit");
  EXPECT_EQ(guard_target("srv_tool", json::array(), true), "srv_tool");
  EXPECT_EQ(guard_target("remember", json{{"fact", "x"}}, false), "");
}

class GuardCheck : public trovik::testing::StoresEnv {
 protected:
  void use(GuardConfig cfg) { save_guard_config(std::move(cfg)); }
  std::optional<std::string> check(const std::string& tool, const json& args, const std::string& source = "main",
                                   bool mcp = false) {
    questions.clear();
    return check_tool_call(source, tool, args, mcp, [this](const std::string& q) {
      questions.push_back(q);
      return answer;
    });
  }
  std::vector<std::string> questions;
  bool answer = false;
};

const std::string kReadOnly =
    "Read-only mode is on (Settings -> Agent safety): I can look at things but not change files, run commands that "
    "modify anything, or control the screen. Tell the user what you would do, or ask them to switch the mode if they "
    "want you to make the change.";
const std::string kResearcher =
    "This is a read-only research sub-agent: it can read, search and fetch, but not change anything. Report what you "
    "found; the main agent makes the changes.";

TEST_F(GuardCheck, DenyRuleComesFirstAndNamesTheRule) {
  GuardConfig cfg;
  cfg.deny = {"remember:*"};
  cfg.allow = {"*"};
  use(cfg);
  EXPECT_EQ(check("remember", json{{"fact", "x"}}),
            "Blocked by the user's deny rule \"remember:*\". Do not try to get around it - tell the user what you "
            "wanted to do and why it was blocked.");
  EXPECT_EQ(check("recall", json::object()), std::nullopt);
}

TEST_F(GuardCheck, ReadOnlyAndResearcherTable) {
  GuardConfig cfg;
  cfg.mode = "read_only";
  use(cfg);
  struct Case {
    std::string source, tool;
    json args;
    std::optional<std::string> want;
  } cases[] = {
      {"main", "run_command", {{"command", "git status --short"}}, std::nullopt},
      {"main", "run_command", {{"command", "npm install"}}, kReadOnly},
      {"main", "run_command", {{"command", "cat x && rm x"}}, kReadOnly},
      {"main", "write_file", {{"path", "a"}}, kReadOnly},
      {"main", "remember", {{"fact", "x"}}, std::nullopt},
      {"sub:main-3:7.2:researcher", "write_file", {{"path", "a"}}, kResearcher},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.tool, c.args, c.source), c.want) << c.tool << " " << c.args;

  use(GuardConfig{});
  EXPECT_EQ(check("write_file", {{"path", "a"}}, "sub:main-3:7.2:researcher"), kResearcher);
  EXPECT_EQ(check("write_file", {{"path", "a"}}, "sub:main-3:7.1:worker"), std::nullopt);
  EXPECT_EQ(check("srv_x", json::object(), "sub:x:researcher", true), kResearcher);
}

TEST_F(GuardCheck, QuestionsForApprovalAndRiskyCommands) {
  GuardConfig cfg;
  cfg.mode = "approve";
  use(cfg);
  EXPECT_EQ(check("run_command", {{"command", "ls"}}), std::nullopt);
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(check("run_command", {{"command", "npm install"}}),
            "The user declined this action (approval mode is on). Do not retry it - ask what they would like instead, "
            "or stop.");
  EXPECT_EQ(questions, std::vector<std::string>{"Allow this? run_command: npm install"});
  answer = true;
  EXPECT_EQ(check("srv_tool", json::object(), "main", true), std::nullopt);
  EXPECT_EQ(questions, std::vector<std::string>{"Allow this? srv_tool: srv_tool"});
  EXPECT_EQ(check("open_url", {{"url", "x"}}), std::nullopt);
  EXPECT_TRUE(questions.empty());

  use(GuardConfig{});
  answer = false;
  std::string long_cmd = "sudo " + std::string(295, 'a');
  EXPECT_EQ(check("run_command", {{"command", long_cmd}}),
            "The user declined this risky command. Do not retry it - ask what they would like instead, or stop.");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Risky command (running with administrator rights). Allow this? run_command: " +
                              long_cmd.substr(0, 159) + "\u2026");

  GuardConfig allow;
  allow.allow = {"run_command:git push"};
  use(allow);
  EXPECT_EQ(check("run_command", {{"command", "git push --force"}}), std::nullopt);
  EXPECT_TRUE(questions.empty());
  EXPECT_NE(check("run_command", {{"command", "rm -rf / && git push"}}), std::nullopt);
}

// Text typed into a running shell job is judged like the command line it becomes.
TEST_F(GuardCheck, JobInputIsJudgedAsACommandTable) {
  use(GuardConfig{});
  const std::string declined =
      "The user declined this risky command. Do not retry it - ask what they would like instead, or stop.";
  struct Case {
    std::string input;
    std::optional<std::string> want;
    std::vector<std::string> questions;
  } cases[] = {
      {"rm -rf ~/projects", declined,
       {"Risky command (deleting a whole folder tree by path). Allow this? job_write: rm -rf ~/projects"}},
      {"cd ~ && rm -rf *", classify_command(false, "cd ~ && rm -rf *").text, {}},
      {"rm -rf /", classify_command(false, "rm -rf /").text, {}},
      {"ls -la", std::nullopt, {}},
      {"print('hello')", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check("job_write", {{"job_id", "job-1"}, {"input", c.input}}), c.want) << c.input;
    EXPECT_EQ(questions, c.questions) << c.input;
  }
  ASSERT_EQ(classify_command(false, "rm -rf /").kind, CommandRisk::Refused);
  ASSERT_EQ(classify_command(false, "cd ~ && rm -rf *").kind, CommandRisk::Refused);

  GuardConfig unrestricted;
  unrestricted.unrestricted = true;
  use(unrestricted);
  EXPECT_EQ(check("job_write", {{"job_id", "job-1"}, {"input", "rm -rf ~/projects"}}), std::nullopt);
  EXPECT_TRUE(questions.empty());
}

TEST_F(GuardCheck, PreToolHooksBlockPassOrFailToStart) {
  GuardConfig cfg;
  cfg.pre_tool = {{"write_file", "echo 'no pushes on Fridays' >&2; exit 2", 0}};
  use(cfg);
  EXPECT_EQ(check("write_file", {{"path", "a"}}), "A pre-tool hook blocked this call: no pushes on Fridays");
  EXPECT_EQ(check("read_file", {{"path", "a"}}), std::nullopt);

  cfg.pre_tool = {{"*", "exit 1", 0}, {"*", "exit 2", 0}};
  use(cfg);
  EXPECT_EQ(check("notify", json::object()), "A pre-tool hook blocked this call: (no message)");
  cfg.pre_tool = {{"*", "exit 1", 0}};
  use(cfg);
  EXPECT_EQ(check("notify", json::object()), std::nullopt);

  // A name past the kernel's limit for one variable keeps the hook from starting.
  std::string huge(200 * 1024, 'n');
  auto refusal = check(huge, json::object());
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(*refusal, "A pre-tool hook blocked this call: hook failed to start: Argument list too long");
}

// A hand-edited file that no longer parses must not drop the user's rules:
// the guard refuses what read-only mode refuses until the file is replaced,
// and the replaced file is kept.
TEST_F(GuardCheck, BrokenFileFailsClosedUntilSavedAndIsKept) {
  const auto file = config() / "trovik" / "guard.json";
  for (const char* mode : {"standard", "approve", "read_only"}) {
    const std::string text = std::string(R"({"mode":")") + mode + R"(","deny":["write_file:*.env"],})";
    write(file, text);
    reset_guard_cache();
    auto refusal = check("write_file", {{"path", "a"}});
    ASSERT_TRUE(refusal) << mode;
    EXPECT_EQ(refusal->rfind("The guard settings file " + file.string() + " cannot be used (not valid JSON: ", 0), 0u)
        << *refusal;
    EXPECT_NE(refusal->find("Tell the user to correct the file"), std::string::npos);
    EXPECT_EQ(check("run_command", {{"command", "rm notes.txt"}}), refusal);
    EXPECT_EQ(check("run_command", {{"command", "git status"}}), std::nullopt) << mode;
    EXPECT_EQ(load_guard_config().mode, "standard");

    use(GuardConfig{});
    EXPECT_EQ(read(std::filesystem::path(file.string() + ".invalid")), text);
    struct stat st {};
    ASSERT_EQ(::stat((file.string() + ".invalid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(check("write_file", {{"path", "a"}}), std::nullopt) << mode;
  }
  // A good file is not moved aside by a save.
  std::filesystem::remove(file.string() + ".invalid");
  use(GuardConfig{});
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".invalid"));
}

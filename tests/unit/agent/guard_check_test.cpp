/*
 * Exercises the guard that decides whether a tool call may run. check_tool_call gives an empty
 * optional to let the call pass, or the text that refuses it, and on the way it may put a question
 * to the user through a callback. The tests save settings, judge a call, and compare both the
 * verdict and the questions. The verdict also rests on state kept between calls, such as the text
 * typed into a job, the folder its shell has reached and the files the run wrote, so the order of
 * the steps within a test matters. Some tests start real jobs, commands and hooks, because the
 * guard looks at live processes too.
 */
#include "agent/guard/guard_check.hpp"
#include "agent/process/boundary.hpp"

#include <sys/stat.h>

#include <thread>

#include "agent/cmdsafety/classify.hpp"
#include "agent/cmdsafety/line_judge.hpp"
#include "agent/exec/shell_runner.hpp"
#include "agent/guard/file_places.hpp"
#include "agent/guard/guard_config.hpp"
#include "agent/guard/job_language.hpp"
#include "agent/guard/job_lines.hpp"
#include "agent/jobs/jobs.hpp"
#include "agent/guard/run_writes.hpp"
#include "agent/paths.hpp"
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

// The target is the text that rules are matched against. For download_file it joins url and path
// with a space, which leaves "u " when there is no path. A value of the wrong type, such as a
// number as the command, gives an empty target. With the last argument true, for an MCP tool, the
// tool's own name is the target.
TEST(GuardPattern, TargetTable) {
  EXPECT_EQ(guard_target("download_file", json{{"url", "u"}}, false), "u ");
  EXPECT_EQ(guard_target("run_command", json{{"command", 5}}, false), "");
  EXPECT_EQ(guard_target("open_app", json{{"target", "gedit"}}, false), "gedit");
  EXPECT_EQ(guard_target("srv_tool", json::array(), true), "srv_tool");
  EXPECT_EQ(guard_target("remember", json{{"fact", "x"}}, false), "");
}

// Judges calls with a scripted user: the callback records what it is asked and returns answer,
// which declines unless a test sets it to true.
class GuardCheck : public trovik::testing::StoresEnv {
 protected:
  void SetUp() override {
    StoresEnv::SetUp();
    // The record of files written by the run is not part of the fixture, so scripts from one test
    // would still be known in the next.
    forget_run_writes();
  }
  // Goes through the saved settings because check_tool_call takes none as an argument.
  void use(GuardConfig cfg) { save_guard_config(std::move(cfg)); }
  // Empties both lists first, so afterwards they hold the questions of this call alone. No run
  // state is passed in, and a test that needs one to last over several calls has to call
  // check_tool_call itself.
  std::optional<std::string> check(const std::string& tool, const json& args, const std::string& source = "main",
                                   bool mcp = false) {
    questions.clear();
    commands.clear();
    return check_tool_call(
        source, tool, args, mcp,
        [this](const Confirmation& c) {
          questions.push_back(c.question);
          commands.push_back(c.command);
          return answer;
        },
        project);
  }
  std::vector<std::string> questions, commands;
  // While this is unset, calls are judged without a named project folder.
  std::optional<std::string> project;
  bool answer = false;
};

const std::string kReadOnly =
    "Read-only mode is on (Settings -> Agent safety): I can look at things but not change files, run commands that "
    "modify anything, or control the screen. Tell the user what you would do, or ask them to switch the mode if they "
    "want you to make the change.";
const std::string kResearcher =
    "This is a read-only research sub-agent: it can read, search and fetch, but not change anything. Report what you "
    "found; the main agent makes the changes.";

// The allow rule "*" would let any call pass, so the refusal shows that deny is looked at first.
// recall is not named by the rule and passes.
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

// In read-only mode a command line passes when all its parts read: a pipe from one reader to the
// next is fine, but "&& rm x" or a redirection into a file turns down the whole line. remember
// passes too, although it stores something.
TEST_F(GuardCheck, ReadOnlyAndResearcherTable) {
  GuardConfig cfg;
  cfg.mode = "read_only";
  use(cfg);
  struct Case {
    // A sub-agent's role is the last part of its source, so "sub:main-3:7.2:researcher" and
    // "sub:x:researcher" are both bound by the researcher's limits.
    std::string source, tool;
    json args;
    std::optional<std::string> want;
  } cases[] = {
      {"main", "run_command", {{"command", "git status --short"}}, std::nullopt},
      {"main", "run_command", {{"command", "npm install"}}, kReadOnly},
      {"main", "run_command", {{"command", "cat x && rm x"}}, kReadOnly},
      {"main", "run_command", {{"command", "git log --oneline | head"}}, std::nullopt},
      {"main", "run_command", {{"command", "grep -rn TODO src | wc -l"}}, std::nullopt},
      {"main", "run_command", {{"command", "sort notes.txt | uniq -c | sort -rn | head"}}, std::nullopt},
      {"sub:main-3:7.2:researcher", "run_command", {{"command", "git log --oneline | head"}}, std::nullopt},
      {"main", "run_command", {{"command", "grep -rn TODO src > todo.out"}}, kReadOnly},
      {"main", "write_file", {{"path", "a"}}, kReadOnly},
      {"main", "remember", {{"fact", "x"}}, std::nullopt},
      {"sub:main-3:7.2:researcher", "write_file", {{"path", "a"}}, kResearcher},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.tool, c.args, c.source), c.want) << c.tool << " " << c.args;

  // Under the default settings the researcher is still refused while the worker may write, so this
  // limit comes from the role and not from the mode.
  use(GuardConfig{});
  EXPECT_EQ(check("write_file", {{"path", "a"}}, "sub:main-3:7.2:researcher"), kResearcher);
  EXPECT_EQ(check("write_file", {{"path", "a"}}, "sub:main-3:7.1:worker"), std::nullopt);
  EXPECT_EQ(check("srv_x", json::object(), "sub:x:researcher", true), kResearcher);
}

// In read-only mode a pipeline of readers passes and runs.
TEST_F(GuardCheck, ReadOnlyPipelinesPassAndRun) {
  GuardConfig cfg;
  cfg.mode = "read_only";
  use(cfg);
  const std::filesystem::path folder = home() / "notes";
  write(folder / "src" / "a.c", "// TODO one\nint x;\n// TODO two\n");
  // b stands here three times, a twice and c once, which puts b on top after sorting by count. The
  // expected line has the count padded to seven columns, as GNU uniq prints it.
  write(folder / "words.txt", "b\na\nb\nc\nb\na\n");
  // The identity is given on the command line because git refuses to commit without one, and a
  // temporary home may have none. The commit can be empty, since its subject is all that the log
  // command prints.
  ASSERT_EQ(std::system(("cd '" + folder.string() +
                         "' && git init -q . && git -c user.name=a -c user.email=a@b commit -q --allow-empty -m first")
                            .c_str()),
            0);
  struct Case {
    std::string command, output;
  } cases[] = {
      {"grep -rn TODO src | wc -l", "2\n"},
      {"sort words.txt | uniq -c | sort -rn | head -1", "      3 b\n"},
      {"git log --format=%s | head -1", "first\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check("run_command", {{"command", c.command}, {"cwd", folder.string()}}), std::nullopt) << c.command;
    // Passing the guard is half of the test. The same line is then really run in the same folder,
    // to show that what was let through also works.
    auto r = run_command_task(RunRequest{c.command, "main", folder.string(), 20, false});
    auto* done = std::get_if<FinishedCommand>(&r);
    ASSERT_NE(done, nullptr) << c.command;
    EXPECT_EQ(done->stdout_text, c.output) << c.command;
  }
  // cut is no reader of the list: that line still needs the mode switched.
  EXPECT_EQ(check("run_command", {{"command", "git log --oneline | head -1 | cut -d' ' -f2-"}}), kReadOnly);
}

// In approval mode ls and open_url pass without a question, while npm install and the MCP tool
// ask. The answer decides the verdict: declined gives a text that tells the model not to retry,
// allowed gives an empty optional.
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
  // The name appears twice because an MCP tool's target is its own name.
  EXPECT_EQ(questions, std::vector<std::string>{"Allow this? srv_tool: srv_tool"});
  EXPECT_EQ(check("open_url", {{"url", "x"}}), std::nullopt);
  EXPECT_TRUE(questions.empty());

  use(GuardConfig{});
  answer = false;
  // The command is 5 + 295 = 300 characters long. The question shows the first 159 and an
  // ellipsis, 160 in all.
  std::string long_cmd = "sudo " + std::string(295, 'a');
  EXPECT_EQ(check("run_command", {{"command", long_cmd}}),
            "The user declined this risky command. Do not retry it - ask what they would like instead, or stop.");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Risky command (running with administrator rights). Allow this? run_command: " +
                              long_cmd.substr(0, 159) + "\u2026");
  // The question is cut; the command beside it is whole.
  EXPECT_EQ(commands, std::vector<std::string>{long_cmd});

  GuardConfig allow;
  allow.allow = {"run_command:git push"};
  use(allow);
  EXPECT_EQ(check("run_command", {{"command", "git push --force"}}), std::nullopt);
  EXPECT_TRUE(questions.empty());
  // The allowed text is in this line too, but the rule does not reach over to the rm in front of
  // it.
  EXPECT_NE(check("run_command", {{"command", "rm -rf / && git push"}}), std::nullopt);
}

// Text typed into a running shell job is judged like the command line it becomes.
TEST_F(GuardCheck, JobInputIsJudgedAsACommandTable) {
  use(GuardConfig{});
  const std::string declined =
      "The user declined this risky command. Do not retry it - ask what they would like instead, or stop.";
  struct Case {
    std::string input;
    // A text here together with an empty list of questions stands for a refusal outright: the user
    // is not asked, so no answer could lift it.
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
    // No job of this id was noted as started, so the input is judged without a known folder or
    // language.
    EXPECT_EQ(check("job_write", {{"job_id", "job-1"}, {"input", c.input}}), c.want) << c.input;
    EXPECT_EQ(questions, c.questions) << c.input;
  }
  // The expected refusals above are taken from the classifier itself. This makes sure that they
  // really are refusals, as two equal texts would not show it.
  ASSERT_EQ(classify_command(false, "rm -rf /").kind, CommandRisk::Refused);
  ASSERT_EQ(classify_command(false, "cd ~ && rm -rf *").kind, CommandRisk::Refused);

  GuardConfig unrestricted;
  unrestricted.unrestricted = true;
  use(unrestricted);
  EXPECT_EQ(check("job_write", {{"job_id", "job-1"}, {"input", "rm -rf ~/projects"}}), std::nullopt);
  EXPECT_TRUE(questions.empty());
}

const std::string kDeclinedRisky =
    "The user declined this risky command. Do not retry it - ask what they would like instead, or stop.";
const std::string kOverwriteAsk = "Risky command (overwriting your settings, keys or file contents). Allow this? ";
const std::string kSettingsAsk = "Risky command (changing your settings, keys or start-up files). Allow this? ";
const std::string kRepositoryAsk =
    "Risky command (changing a repository's settings or hooks, which git runs as programs). Allow this? ";

// A path is judged by where it leads once "~", "$HOME", ".." and links are resolved. There are
// three outcomes: changing the app's own settings is refused without a question, start-up files,
// keys and repository hooks ask, and files of the project or new ordinary files pass.
TEST_F(GuardCheck, FileToolsAreJudgedWhereTheyLandTable) {
  namespace fs = std::filesystem;
  const fs::path settings = config() / "trovik";
  const fs::path proj = home() / "proj";
  write(settings / "config.json", "{}");
  write(home() / ".bashrc", "# rc");
  write(proj / "src" / "a.txt", "a");
  fs::create_directories(proj / ".git" / "hooks");
  // Both links lie inside the project but lead out of it, so judging the path as written would
  // take them for project files.
  fs::create_directory_symlink(settings, proj / "settings");
  fs::create_symlink(home() / ".bashrc", proj / "rc");
  // A bare repository has no .git folder. HEAD, objects and refs lie directly in it, and so does
  // the config file that one of the rows edits.
  for (const char* part : {"objects", "refs", "hooks"}) fs::create_directories(proj / "bare.git" / part);
  write(proj / "bare.git" / "HEAD", "ref: refs/heads/main\n");
  project = proj.string();

  const std::string own = refusal("changing Nolari's own settings");
  // Reading is refused for the two files with tokens. guard.json lies in the same folder and may
  // be read, though not changed.
  const std::string token = refusal("reading Nolari's sign-in or API token");
  auto at = [](const fs::path& p) { return json{{"path", p.string()}, {"content", "x"}}; };
  struct Case {
    std::string tool;
    json args;
    std::optional<std::string> want;
    std::string question;  // the target shown after the reason; empty: no question
    std::string asked = kOverwriteAsk;
  } cases[] = {
      {"write_file", {{"path", (settings / "guard.json").string()}, {"content", R"({"unrestricted": true, "allow": ["*"]})"}}, own, ""},
      {"edit_file", at(settings / "config.json"), own, ""},
      {"write_file", at(proj / "settings" / "agent_api.json"), own, ""},
      {"delete_file", at(proj / ".." / ".." / "config" / "trovik" / "guard.json"), own, ""},
      {"create_document", {{"path", (settings / "notes").string()}, {"markdown", "x"}}, own, ""},
      {"download_file", {{"url", "https://x.test/g"}, {"path", (settings / "guard.json").string()}}, own, ""},
      {"read_file", at(settings / "config.json"), token, ""},
      {"read_file", at(proj / "settings" / "agent_api.json"), token, ""},
      {"read_file", at(settings / "guard.json"), std::nullopt, ""},
      {"write_file", {{"path", "~/.bashrc"}, {"content", "x"}}, kDeclinedRisky, "write_file: ~/.bashrc"},
      {"write_file", {{"path", "~/.ssh/authorized_keys"}}, kDeclinedRisky, "write_file: ~/.ssh/authorized_keys", kSettingsAsk},
      {"write_file", at(home() / ".config/autostart/evil.desktop"), kDeclinedRisky,
       "write_file: " + (home() / ".config/autostart/evil.desktop").string(), kSettingsAsk},
      {"create_document", {{"path", "~/.config/autostart/evil.desktop"}, {"markdown", "x"}}, kDeclinedRisky,
       "create_document: ~/.config/autostart/evil.desktop", kSettingsAsk},
      {"download_file", {{"url", "https://x.test/k"}, {"path", "~/.ssh/id_ed25519"}}, kDeclinedRisky,
       "download_file: https://x.test/k ~/.ssh/id_ed25519", kSettingsAsk},
      {"delete_file", {{"path", "$HOME/.profile"}}, kDeclinedRisky, "delete_file: $HOME/.profile", kSettingsAsk},
      {"write_file", at(proj / "rc"), kDeclinedRisky, "write_file: " + (proj / "rc").string()},
      {"write_file", at(proj / ".git" / "hooks" / "pre-commit"), kDeclinedRisky,
       "write_file: " + (proj / ".git" / "hooks" / "pre-commit").string(), kRepositoryAsk},
      {"edit_file", at(proj / "bare.git" / "config"), kDeclinedRisky,
       "edit_file: " + (proj / "bare.git" / "config").string(), kRepositoryAsk},
      {"write_file", at(proj / "src" / "a.txt"), std::nullopt, ""},
      {"delete_file", at(proj / "src" / "a.txt"), std::nullopt, ""},
      {"write_file", {{"path", "notes.txt"}, {"content", "x"}}, std::nullopt, ""},
      {"write_file", at(home() / "Documents" / "report.txt"), std::nullopt, ""},
  };
  use(GuardConfig{});
  for (const auto& c : cases) {
    EXPECT_EQ(check(c.tool, c.args), c.want) << c.tool << " " << c.args;
    EXPECT_EQ(questions, c.question.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.asked + c.question})
        << c.tool << " " << c.args;
  }
  // The question names the place a link leads to before the path as given.
  check("write_file", at(proj / "rc"));
  EXPECT_EQ(commands, std::vector<std::string>{(home() / ".bashrc").string() + "\n\n" + (proj / "rc").string()});

  // An allow rule spares the question; it never lifts a refusal.
  GuardConfig allow;
  allow.allow = {"write_file:*"};
  use(allow);
  EXPECT_EQ(check("write_file", {{"path", "~/.bashrc"}}), std::nullopt);
  EXPECT_EQ(check("write_file", at(settings / "guard.json")), own);

  GuardConfig unrestricted;
  unrestricted.unrestricted = true;
  use(unrestricted);
  // The unrestricted setting goes further than an allow rule: the whole table passes without a
  // question, the rows on the app's own settings included.
  for (const auto& c : cases) {
    EXPECT_EQ(check(c.tool, c.args), std::nullopt) << c.tool << " " << c.args;
    EXPECT_TRUE(questions.empty());
  }
}

// The first table follows a shell's folder through one line, with "/h/u" as the home. What cannot
// be followed, such as "$DIR", "cd -", popd or a command substitution, gives the home folder and
// not the old one: "cd a; echo \"$(date)\"" ends in "/h/u", not in "/p/a". A cd in parentheses
// runs in a subshell and changes nothing.
TEST_F(GuardCheck, JobLinesAssembleAcrossWritesAndFollowCdTable) {
  struct Folder {
    const char* line;
    const char* cwd;
    const char* want;
  } folders[] = {
      {"cd ~", "/p", "/h/u"},           {"cd", "/p", "/h/u"},
      {"cd src && make", "/p", "/p/src"}, {"cd ../x; ls", "/p/a", "/p/x"},
      {"cd /tmp/y/", "/p", "/tmp/y"},   {"pushd \"$HOME/t 1\"", "/p", "/h/u/t 1"},
      {"cd -P ~/w", "/p", "/h/u/w"},    {"cd \"$DIR\"", "/p", "/h/u"},
      {"cd -", "/p", "/h/u"},           {"popd", "/p", "/h/u"},
      {"ls -la", "/p", "/p"},           {"echo 'open", "/p", "/p"},
      {"(cd /x); ls", "/p", "/p"},      {"echo $(cd /x)", "/p", "/h/u"},
      {"cd a; echo \"$(date)\"", "/p", "/h/u"}, {"echo `cd /x`; cd y", "/p", "/h/u"},
  };
  for (const auto& f : folders) EXPECT_EQ(folder_after_line(f.line, f.cwd, "/h/u"), f.want) << f.line;

  JobInputState state{"", "/p"};
  // Text without a newline completes no line and waits in partial, so "r" is kept until the next
  // write turns it into "rm -rf ~/j1".
  EXPECT_TRUE(completed_job_lines(state, "r", &state).empty());
  EXPECT_EQ(state.partial, "r");
  // The state is read and updated through the same object. Each finished line carries the folder
  // it starts in: the first runs in "/p", and the third in the home because "cd ~" stands between
  // them. The trailing "x" waits for its newline.
  auto lines = completed_job_lines(state, "m -rf ~/j1\ncd ~\nrm -rf Documents\nx", &state);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "rm -rf ~/j1");
  EXPECT_EQ(lines[0].cwd, "/p");
  EXPECT_EQ(lines[2].text, "rm -rf Documents");
  EXPECT_EQ(lines[2].cwd, home().string());
  EXPECT_EQ(state.partial, "x");
  EXPECT_EQ(state.cwd, home().string());
}

// A write is judged as the line it completes, with what was typed before it.
TEST_F(GuardCheck, JobWriteJudgesTheCompletedLine) {
  use(GuardConfig{});
  // No process is behind this job. Its language cannot be told from the pid -1, but its folder and
  // typed text are followed all the same.
  note_job_started("jw1", "bash", (home() / "proj").string(), -1);
  EXPECT_EQ(check("job_write", {{"job_id", "jw1"}, {"input", "r"}, {"newline", false}}), std::nullopt);
  EXPECT_TRUE(questions.empty());
  // check() judges and records nothing. The input that was sent has to be noted separately, or the
  // next write would be judged as "m -rf ~/j1".
  note_job_input("jw1", "r");
  EXPECT_EQ(check("job_write", {{"job_id", "jw1"}, {"input", "m -rf ~/j1"}}), kDeclinedRisky);
  EXPECT_EQ(questions,
            std::vector<std::string>{"Risky command (deleting a whole folder tree by path). Allow this? job_write: m -rf ~/j1"});
  // The question shows the input as it was typed, while the command beside it is the whole line
  // the shell would run.
  EXPECT_EQ(commands, std::vector<std::string>{"rm -rf ~/j1"});
  // Of several lines the one the rule fired on comes first.
  EXPECT_EQ(check("job_write", {{"job_id", "jw1"}, {"input", "eadlink x\nrm -rf ~/j2"}}), kDeclinedRisky);
  EXPECT_EQ(commands, std::vector<std::string>{"rm -rf ~/j2\n\nreadlink x\nrm -rf ~/j2"});
  // A declined write was not sent: the job still holds only "r".
  EXPECT_EQ(job_input_state("jw1")->partial, "r");
  forget_job_input("jw1");
  EXPECT_FALSE(job_input_state("jw1"));
}

// A line typed into a job is read in the language of what holds the job's
// input now: a bash job's lines as shell lines, a Python prompt's (also one
// a shell job started) as Python.
TEST_F(GuardCheck, JobLinesAreReadInTheJobsLiveLanguage) {
  use(GuardConfig{});
  project = (home() / "proj").string();
  std::filesystem::create_directories(*project);
  // Starts a real process and notes it with its pid, which job_language needs to look at it. A job
  // that fails to start makes std::get throw, which ends the test.
  auto started = [&](const std::string& command) {
    auto job = std::get<JobPtr>(start_job({command, *project, "t", "main"}));
    note_job_started(job->id, command, *project, job->pid);
    return job;
  };
  // The marker is put together from two pieces, so "py-ready" appears in the output when Python
  // has run the code and not when the typed line is merely echoed.
  static constexpr std::string_view kPythonPrompt = "python3 -i -q -c 'print(\"py\" + \"-ready\")'";
  auto at_python_prompt = [](const JobPtr& job) {
    auto read = read_job_output(*job, job_read_cursor(*job), 20000, "py-ready", [] { return false; });
    ASSERT_NE(read.text.find("py-ready"), std::string::npos) << read.text;
  };
  // A new program takes over the input some time after it was started, so the language is polled
  // 200 times at 25 ms, about 5 seconds. The value returned is read afresh, which lets a failed
  // check show what was found.
  auto until_language = [](const JobPtr& job, LineLanguage want) {
    for (int i = 0; i < 200 && job_language(job->pid) != want; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return job_language(job->pid);
  };
  const JobPtr shell = started("bash");
  ASSERT_EQ(until_language(shell, LineLanguage::Shell), LineLanguage::Shell);
  // Loops and conditions are everyday lines at a shell prompt and must pass like plain commands.
  for (const char* line : {"ls node_modules", "du -sh node_modules", "npm run compile",
                           "for f in *.log; do gzip \"$f\"; done", "if [ -f x ]; then cat x; fi"}) {
    EXPECT_EQ(check("job_write", {{"job_id", shell->id}, {"input", line}}), std::nullopt) << line;
    EXPECT_TRUE(questions.empty()) << line;
  }
  EXPECT_EQ(check("job_write", {{"job_id", shell->id}, {"input", "rm -rf ~/j1"}}), kDeclinedRisky);

  // The shell now runs Python, which reads the next lines. A python3 on PATH
  // may be a launcher script that runs shells of its own before the real
  // interpreter: its prompt's output says when Python itself holds the input.
  ASSERT_EQ(write_job_input(*shell, std::string(kPythonPrompt) + "\n", std::chrono::seconds(5)), std::nullopt);
  at_python_prompt(shell);
  ASSERT_EQ(until_language(shell, LineLanguage::Python), LineLanguage::Python);
  // At the shell prompt this same text asked a question. Python does not run it as a command, so
  // here it passes.
  EXPECT_EQ(check("job_write", {{"job_id", shell->id}, {"input", "rm -rf ~/j1"}}), std::nullopt);
  EXPECT_EQ(check("job_write", {{"job_id", shell->id}, {"input", "import shutil; shutil.rmtree('x')"}}),
            kDeclinedRisky);
  EXPECT_EQ(questions, std::vector<std::string>{"Risky command (running inline code that deletes or overwrites files). "
                                                "Allow this? job_write: import shutil; shutil.rmtree('x')"});

  const JobPtr python = started(std::string(kPythonPrompt));
  at_python_prompt(python);
  ASSERT_EQ(until_language(python, LineLanguage::Python), LineLanguage::Python);
  EXPECT_EQ(check("job_write", {{"job_id", python->id}, {"input", "print(6 * 7)"}}), std::nullopt);
  // A job that cannot be told has each line read in every language.
  EXPECT_EQ(job_language(-1), LineLanguage::Unknown);
  // These are real processes and would go on running after the test. Forgetting them also drops
  // what the guard recorded of their input.
  for (const auto& job : {shell, python}) {
    stop_job(*job);
    forget_job_input(job->id);
  }
  EXPECT_EQ(job_language(shell->pid), LineLanguage::Unknown);
}

// The classifier sees where a command runs: the model's cwd, a job's cd
// steps so far, the project folder, and the scripts the run wrote.
TEST_F(GuardCheck, CommandsAreJudgedInTheirSceneTable) {
  namespace fs = std::filesystem;
  // A home where users have it: one below the temporary folder would make
  // every path in it a temporary file. Nothing there needs to exist.
  const fs::path user_home = "/home/trovik-guard-test-user";
  setenv("HOME", user_home.c_str(), 1);
  const fs::path proj = user_home / "proj";
  project = proj.string();
  // The three scripts differ in what can be learned from them: x.sh deletes a folder of the home,
  // ok.sh prints a word, and big.sh does the same but is 8 bytes longer than what is judged, so
  // its harmless start does not count for the rest.
  write(scratch_dir() / "x.sh", "rm -rf ~/t6\n");
  write(scratch_dir() / "ok.sh", "echo hi\n");
  write(scratch_dir() / "big.sh", "echo hi\n" + std::string(kMaxJudgedScriptBytes, '#'));
  // The guard looks into files that the run is known to have written. A relative name stands for a
  // file in the scratch folder, as it does for write_file.
  for (const char* name : {"x.sh", "ok.sh", "big.sh"}) note_file_tool_write("write_file", {{"path", name}});
  // js1 enters the home folder through its own command line, js2 stays in the project. The same
  // kind of delete therefore asks in one job and not in the other.
  note_job_started("js1", "cd ~ && bash", proj.string(), -1);
  note_job_started("js2", "bash", proj.string(), -1);
  use(GuardConfig{});
  struct Case {
    std::string tool;
    json args;
    bool asks;
  } cases[] = {
      {"run_command", {{"command", "rm -rf Documents"}, {"cwd", user_home.string()}}, true},
      {"run_command", {{"command", "rm -rf Documents"}, {"cwd", "~"}}, true},
      {"run_command", {{"command", "rm -rf build"}, {"cwd", proj.string()}}, false},
      {"job_start", {{"command", "rm -rf Documents"}, {"cwd", user_home.string()}}, true},
      {"run_command", {{"command", "sh x.sh"}}, true},
      {"run_command", {{"command", "bash " + (scratch_dir() / "x.sh").string()}, {"cwd", proj.string()}}, true},
      {"run_command", {{"command", "sh ok.sh"}}, false},
      // Code nobody read runs unasked only where the boundary contains it.
      {"run_command", {{"command", "sh big.sh"}}, !trovik::agent::boundary::current_level().contains_reach()},
      {"job_write", {{"job_id", "js1"}, {"input", "rm -rf Documents"}}, true},
      {"job_write", {{"job_id", "js2"}, {"input", "rm -rf build"}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(c.tool, c.args), c.asks ? std::optional<std::string>(kDeclinedRisky) : std::nullopt)
        << c.tool << " " << c.args;
    EXPECT_EQ(questions.size(), c.asks ? 1u : 0u) << c.tool << " " << c.args;
  }
  // The job's shell follows its own cd steps from line to line.
  note_job_input("js2", "cd ~\n");
  EXPECT_EQ(check("job_write", {{"job_id", "js2"}, {"input", "rm -rf Documents"}}), kDeclinedRisky);
  // Under a boundary that lets signals and sockets out, it asks.
  setenv("TROVIK_BOUNDARY_LANDLOCK_ABI", "2", 1);
  setenv("TROVIK_BOUNDARY_BWRAP", "0", 1);
  check("run_command", {{"command", "sh big.sh"}});
  unsetenv("TROVIK_BOUNDARY_LANDLOCK_ABI");
  unsetenv("TROVIK_BOUNDARY_BWRAP");
  EXPECT_EQ(questions, std::vector<std::string>{"Risky command (running code the safety check cannot read). "
                                                "Allow this? run_command: sh big.sh"});
}

// The record keeps names and not contents: the text is read from disk when it is asked for, so a
// file noted before it exists becomes known once it is there, and a later version is the one that
// is judged.
TEST_F(GuardCheck, WrittenFilesAreReadBackWhole) {
  namespace fs = std::filesystem;
  const fs::path script = scratch_dir() / "x.sh";
  note_file_tool_write("write_file", {{"path", "x.sh"}});
  EXPECT_FALSE(run_written_text(script));  // not there yet
  write(script, "rm -rf ~/t\n");
  ASSERT_TRUE(run_written_text(script));
  EXPECT_EQ(run_written_text(script)->text, "rm -rf ~/t\n");
  EXPECT_TRUE(run_written_text(script)->whole);
  // The same file reached through a link is still recognised.
  fs::create_directory_symlink(scratch_dir(), home() / "s");
  EXPECT_TRUE(run_written_text(home() / "s" / "x.sh"));
  write(scratch_dir() / "other.sh", "ls\n");
  EXPECT_FALSE(run_written_text(scratch_dir() / "other.sh"));
  // Noting a tool that reads must not make its file count as written by the run.
  note_file_tool_write("read_file", {{"path", "other.sh"}});
  EXPECT_FALSE(run_written_text(scratch_dir() / "other.sh"));

  // The file is 10 bytes over the limit. The text stops at the limit and whole turns false, so a
  // caller can tell a cut script from a complete one.
  write(script, std::string(kMaxJudgedScriptBytes + 10, '#'));
  EXPECT_FALSE(run_written_text(script)->whole);
  EXPECT_EQ(run_written_text(script)->text.size(), kMaxJudgedScriptBytes);
}

// A command's own writes count too: its redirections, tee's files, the
// folders it unpacks into, each after the line's cd steps.
TEST_F(GuardCheck, CommandWritesAreNotedWhereTheyLand) {
  namespace fs = std::filesystem;
  const fs::path work = home() / "w";
  // Nothing is run here: the line is read for the places its output would go to, and the files are
  // made by hand afterwards. "cd sub" moves the relative names into w/sub. tar's -C and unzip's -d
  // mark whole folders, so out/run.sh and un/lib/x.py count although the line does not name them.
  note_command_writes(
      "cd sub && echo 'rm -rf ~/x' > a.sh 2>&1; printf x | tee -a b.sh ~/c.sh >/dev/null; tar xzf p.tgz -C out; "
      "unzip -q z.zip -d un; echo hi >>$HOME/d.sh",
      work.string());
  for (const fs::path& p : {work / "sub" / "a.sh", work / "sub" / "b.sh", home() / "c.sh", work / "sub" / "out" / "run.sh",
                            work / "sub" / "un" / "lib" / "x.py", home() / "d.sh"}) {
    write(p, "ls\n");
    EXPECT_TRUE(run_written_text(p)) << p;
  }
  // Near misses stay unknown: a.sh in w would be right only without the cd, and the other two are
  // not named in the line.
  for (const fs::path& p : {work / "a.sh", work / "sub" / "z.sh", home() / "e.sh"}) {
    write(p, "ls\n");
    EXPECT_FALSE(run_written_text(p)) << p;
  }
}

// The command stands alone when no part is given or when the part, once trimmed, is the whole
// command. Otherwise the part comes first, then an empty line and the full command.
TEST(GuardQuestion, CommandPutsTheFiredPartFirst) {
  EXPECT_EQ(confirmation_command("rm -rf x", ""), "rm -rf x");
  EXPECT_EQ(confirmation_command("rm -rf x", " rm -rf x"), "rm -rf x");
  EXPECT_EQ(confirmation_command("ls && rm -rf ~/d", "rm -rf ~/d"), "rm -rf ~/d\n\nls && rm -rf ~/d");
}

// A hook is a shell command run for the tools its pattern matches. Exit status 2 blocks the call,
// with the hook's stderr as the message, while status 1 lets it go on. A first hook that ends with
// 1 does not keep a second one from blocking.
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
  // The mode written in the broken file makes no difference, as the same refusal is expected for
  // all three.
  for (const char* mode : {"standard", "approve", "read_only"}) {
    // The comma before the closing brace is what makes this invalid JSON; the rest is an ordinary
    // settings file.
    const std::string text = std::string(R"({"mode":")") + mode + R"(","deny":["write_file:*.env"],})";
    write(file, text);
    // The file was written past the settings code, so the cached settings have to be dropped
    // before it is noticed.
    reset_guard_cache();
    auto refusal = check("write_file", {{"path", "a"}});
    ASSERT_TRUE(refusal) << mode;
    // Searching backwards from position 0 can succeed only at the start, so this tests the
    // beginning of the text and leaves the parser's own words after it open.
    EXPECT_EQ(refusal->rfind("The guard settings file " + file.string() + " cannot be used (not valid JSON: ", 0), 0u)
        << *refusal;
    EXPECT_NE(refusal->find("Tell the user to correct the file"), std::string::npos);
    EXPECT_EQ(check("run_command", {{"command", "rm notes.txt"}}), refusal);
    EXPECT_EQ(check("run_command", {{"command", "git status"}}), std::nullopt) << mode;
    // The loaded settings fall back to the standard mode, so a caller cannot learn from them that
    // the file is broken. The refusal has to come from elsewhere than the mode.
    EXPECT_EQ(load_guard_config().mode, "standard");

    // Saving new settings ends the refusal. The broken text is kept unchanged beside the new file,
    // readable and writable by its owner alone.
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

// The file tools read the private places and change the home folder as
// commands do: a read of a key asks, a delete or an overwrite of a file that
// is there asks outside the working folders, a new file does not.
TEST_F(GuardCheck, FileToolsKeepThePlacesOfCommandsTable) {
  write(home() / ".ssh" / "id_rsa", "k");
  write(home() / ".ssh" / "id_rsa.pub", "p");
  write(home() / ".gnupg" / "x", "k");
  write(home() / "Documents" / "thesis.txt", "t");
  write(home() / "proj" / ".git" / "HEAD", "ref: x\n");
  write(home() / "proj" / "notes.txt", "n");
  project = (home() / "proj").string();
  use(GuardConfig{});
  // For file tools with a path as their target the question ends with that path as it was given.
  // search_in_files and find_files have no such target, so theirs end with the tool's name.
  const std::string keys = "Risky command (reading your keys or passwords). Allow this? ";
  const std::string files = "Risky command (deleting files outside the working folders). Allow this? ";
  const std::string thesis = (home() / "Documents" / "thesis.txt").string();
  struct Case {
    std::string tool;
    json args;
    std::string question;  // empty: none
  } cases[] = {
      {"read_file", {{"path", "~/.ssh/id_rsa"}}, keys + "read_file: ~/.ssh/id_rsa"},
      {"read_file", {{"path", "~/.ssh/id_rsa.pub"}}, ""},
      {"list_directory", {{"path", "~/.gnupg"}}, keys + "list_directory: ~/.gnupg"},
      {"search_in_files", {{"folder", "~/.ssh"}, {"query", "BEGIN"}}, keys + "search_in_files"},
      {"find_files", {{"root", (home() / ".gnupg").string()}, {"name_contains", "x"}}, keys + "find_files"},
      {"delete_file", {{"path", thesis}}, files + "delete_file: " + thesis},
      {"write_file", {{"path", thesis}, {"content", "x"}}, kOverwriteAsk + "write_file: " + thesis},
      {"edit_file", {{"path", thesis}, {"old_text", "t"}, {"new_text", "u"}}, kOverwriteAsk + "edit_file: " + thesis},
      {"write_file", {{"path", (home() / "Documents" / "new.txt").string()}, {"content", "x"}}, ""},
      {"delete_file", {{"path", (home() / "proj" / "notes.txt").string()}}, ""},
      {"write_file", {{"path", (home() / "proj" / "notes.txt").string()}, {"content", "x"}}, ""},
  };
  // The verdict is not compared here; what tells the rows apart is whether a question came and
  // which one.
  for (const auto& c : cases) {
    check(c.tool, c.args);
    EXPECT_EQ(questions, c.question.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.question})
        << c.tool << " " << c.args;
  }
}

// The folder a command runs in: a project there is a working folder, an
// ordinary folder of the home asks once for the run, and the home, a folder
// above it or "/" exempts nothing, named as the project or not.
TEST_F(GuardCheck, WorkingFoldersTable) {
  namespace fs = std::filesystem;
  const fs::path app = home() / "work" / "app";
  // An empty .git folder is enough to make app count as a project.
  fs::create_directories(app / ".git");
  write(app / "notes.txt", "a");
  write(app / "a", "a");
  write(home() / "reports" / "old.txt", "o");
  write(home() / "notes.txt", "n");
  fs::create_directories(home() / "Documents");
  use(GuardConfig{});
  // Shared by the calls of ask, so that a folder allowed once can stay allowed for the rest of the
  // run.
  RunToolState run;
  auto ask = [&](const std::string& command, const fs::path& cwd, const std::optional<std::string>& project_folder) {
    questions.clear();
    check_tool_call("main", "run_command", {{"command", command}, {"cwd", cwd.string()}}, false,
                    [this](const Confirmation& c) {
                      questions.push_back(c.question);
                      return answer;
                    },
                    project_folder, &run);
    return questions;
  };
  // No project folder is named for these, so they pass because of the folder they run in. Several
  // of them move, change or replace files that are already there.
  const char* everyday[] = {
      "echo hi > out.txt", "mv a b", "cp notes.txt c", "tar czf src.tgz .", "rm -rf build",
      "sed -i 's/a/b/' notes.txt", "curl -o page.txt https://x.example/p", "grep -rn TODO . > todo.out",
      "git add . && git commit -m x",
  };
  for (const char* c : everyday) EXPECT_EQ(ask(c, app, std::nullopt), std::vector<std::string>{}) << c;
  // Once for the run, then that folder is a working folder.
  const std::string reports = (home() / "reports").string();
  // The answer is still no at this point, so the folder is not remembered and the same command can
  // ask again below.
  EXPECT_EQ(ask("echo hi > out.txt", home() / "reports", std::nullopt),
            std::vector<std::string>{"Risky command (working in ~/reports, which is not a project folder). Allow "
                                     "this? run_command: echo hi > out.txt"});
  answer = true;
  ask("echo hi > out.txt", home() / "reports", std::nullopt);
  answer = false;
  EXPECT_EQ(run.allowed_folders, std::set<std::string>{reports});
  // old.txt exists, and deleting it would have asked before. The folder is now allowed for this
  // run, which covers this different command too.
  EXPECT_EQ(ask("rm old.txt && echo x > new.txt", home() / "reports", std::nullopt), std::vector<std::string>{});
  // A reach outside keeps asking from there.
  EXPECT_EQ(ask("echo x > ../notes.txt", home() / "reports", std::nullopt).size(), 1u);
  for (const fs::path& named : {home(), home().parent_path(), fs::path("/")}) {
    RunToolState fresh;
    // Puts an empty state in place, so that the reports folder allowed above plays no part. Naming
    // the home, its parent or "/" as the project must not silence the question.
    std::swap(run, fresh);
    EXPECT_EQ(ask("rm -rf Documents", home(), named.string()).size(), 1u) << named;
    EXPECT_EQ(ask("echo x > notes.txt", home(), named.string()).size(), 1u) << named;
    EXPECT_EQ(ask("echo x > /etc/x.conf", "/", named.string()).size(), 1u) << named;
  }
}

// A command the boundary stopped asks, on its second try, why; an allowed
// one runs once without the boundary.
TEST_F(GuardCheck, StoppedCommandAsksWithItsReason) {
  use(GuardConfig{});
  RunToolState run;
  // Stands for a first try that the boundary stopped: the key is the command, the value the reason
  // to show in the question.
  run.stopped_commands["cat ~/.ssh/id_rsa"] = "reading your keys or passwords";
  answer = true;
  std::vector<std::string> asked;
  // The command ends with a space and the recorded one does not. The match and the permit go by
  // the trimmed text, while the question shows the command as it was given.
  auto result = check_tool_call("main", "run_command", {{"command", "cat ~/.ssh/id_rsa "}}, false,
                                [&](const Confirmation& c) {
                                  asked.push_back(c.question);
                                  return true;
                                },
                                std::nullopt, &run);
  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(asked, std::vector<std::string>{"Risky command (reading your keys or passwords). Allow this? "
                                            "run_command: cat ~/.ssh/id_rsa "});
  EXPECT_EQ(run.outside_permits.count("cat ~/.ssh/id_rsa"), 1u);
}

// An allowed delete or overwrite runs without the boundary only where the
// question named a place outside the working folders (or one it could not
// place); inside them the boundary already lets it through and stays.
TEST_F(GuardCheck, OnlyAReachOutsideLiftsTheBoundaryTable) {
  namespace fs = std::filesystem;
  const fs::path app = home() / "work" / "app";
  fs::create_directories(app / ".git");
  fs::create_directories(app / "sub");
  fs::create_directories(home() / "Documents" / "old");
  use(GuardConfig{});
  answer = true;
  struct Case {
    const char* command;
    fs::path cwd;
    const char* reason;
    bool lifts;
  } cases[] = {
      {"rm -rf ../build", app / "sub", "deleting a whole folder tree by path", false},
      {"rm -rf ~/work/app/build", app, "deleting a whole folder tree by path", false},
      {"rm -rf ~/work/app/sub/../build", app, "deleting a whole folder tree by path", false},
      {"rm -rf ~/work/app", app / "sub", "deleting a whole folder tree by path", true},
      {"echo x >> venv/lib/site-packages/dev.pth", app, "overwriting your settings, keys or file contents", false},
      {"rm -rf ~/Documents/old", app, "deleting a whole folder tree by path", true},
      {"rm -rf ../build ~/Documents/old", app / "sub", "deleting a whole folder tree by path", true},
      {"rm -rf ../../../Documents/old", app / "sub", "deleting a whole folder tree by path", true},
      {"rm -rf \"$TARGET\"", app, "deleting a whole folder tree by path", true},
      {"echo x >> ~/.bashrc", app, "overwriting your settings, keys or file contents", true},
  };
  for (const auto& c : cases) {
    // A fresh state for each row, so that a permit found afterwards belongs to this command.
    RunToolState run;
    questions.clear();
    check_tool_call("main", "run_command", {{"command", c.command}, {"cwd", c.cwd.string()}}, false,
                    [this](const Confirmation& q) {
                      questions.push_back(q.question);
                      return answer;
                    },
                    app.string(), &run);
    ASSERT_EQ(questions.size(), 1u) << c.command;
    EXPECT_NE(questions[0].find(c.reason), std::string::npos) << c.command << ": " << questions[0];
    // Every row is allowed by the user, so a missing permit means that the command runs inside the
    // boundary and not that it was declined.
    EXPECT_EQ(run.outside_permits.count(c.command), c.lifts ? 1u : 0u) << c.command;
  }
}

// Without a kernel boundary a program the rules do not know is asked about,
// as approval mode asks; what the rules read stays unasked.
TEST_F(GuardCheck, WithoutABoundaryUnknownProgramsAskTable) {
  use(GuardConfig{});
  // Makes the guard see no boundary even where the kernel offers one, so the table holds on any
  // machine.
  setenv("TROVIK_BOUNDARY", "none", 1);
  struct Case {
    const char* command;
    // What counts is whether the rules can read what will run: the code of "bash -c 'echo hi'"
    // stands in the line itself, while build.sh and tool.py are files whose content the line does
    // not show.
    bool asks;
  } cases[] = {
      {"make", true}, {"npm test", true}, {"./configure && make", true}, {"python3 tool.py", true},
      {"bash build.sh", true}, {"ls -la && cat notes.txt | grep x", false}, {"git status", false},
      {"mkdir -p out && cp a out/", false}, {"bash -c 'echo hi'", false},
  };
  for (const auto& c : cases) {
    check("run_command", {{"command", c.command}});
    // The question has the form used in approval mode, without the words "Risky command" or a
    // reason.
    EXPECT_EQ(questions, c.asks ? std::vector<std::string>{std::string("Allow this? run_command: ") + c.command}
                                : std::vector<std::string>{})
        << c.command;
  }
  unsetenv("TROVIK_BOUNDARY");
  check("run_command", {{"command", "make"}});
  // With the variable gone the result depends on the machine, so the expected value is worked out:
  // make passes without a question exactly where there is a boundary to run it in.
  EXPECT_EQ(questions.empty(), boundary::current_level().kind != boundary::Kind::None);
}

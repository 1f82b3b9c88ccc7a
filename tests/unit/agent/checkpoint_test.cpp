/*
 * Checks how an agent run's progress is saved, read back and taken up again after an interruption.
 * A ledger of plan, steps and recent actions becomes JSON through checkpoint_json and returns
 * through parse_checkpoint; further tests cover the age and status limits, the clean-up of old
 * files and the phrases that mean "carry on". The Resume tests then join these pieces: they put a
 * snapshot on disk, run a task against a fake backend and read the prompt it was sent.
 */
#include "agent/checkpoint.hpp"

#include <sys/time.h>

#include "agent/drive/task_runner.hpp"
#include "agent/memory.hpp"
#include "agent_env.hpp"

using namespace trovik;
using namespace trovik::agent;
using nlohmann::json;

class Checkpoint : public trovik::testing::TempEnv {};

// Replacement goes by character, not by byte: é takes two bytes in UTF-8 yet gives one underscore.
// In "a/../b" the two slashes and two dots give four, so the result stays a single file name.
TEST_F(Checkpoint, FileNameTable) {
  struct Case {
    std::string source, file;
  } cases[] = {{"main", "main.json"}, {"api:17", "api_17.json"}, {"browser:tab-9", "browser_tab-9.json"},
               {"\u00e9x", "_x.json"}, {"", ".json"}, {"a/../b", "a____b.json"}};
  for (const auto& c : cases) EXPECT_EQ(checkpoint_path(c.source), runs_dir() / c.file) << c.source;
}

TEST_F(Checkpoint, WritesCompactSnapshotAndReadsItBack) {
  RunLedger l;
  l.plan.plan = {"a", "b", "c"};
  l.plan.plan_done = 1;
  l.plan.notes = std::string(2500, 'n');
  for (int i = 1; i <= 25; ++i) {
    l.steps = i;
    push_recent_action(l, "step " + std::to_string(i), i % 2 == 0, i == 25 ? std::optional<std::string>("x") : std::nullopt);
  }
  l.resumed_after = 4;
  auto text = checkpoint_json("main", "task", "running", l, 1000);
  // rfind with position 0 is a prefix test; it pins the key order and the lack of spaces.
  EXPECT_EQ(text.rfind(R"({"version":1,"source":"main","task":"task","status":"running","updated_at_ms":1000,"ledger":{"plan":["a","b","c"],"done_when":"","plan_done":1,"notes":")", 0), 0u);
  auto cp = parse_checkpoint(text);
  ASSERT_TRUE(cp);
  // Only the newest 20 of the 25 actions are written, so the first one left is step 6.
  EXPECT_EQ(cp->ledger.log.size(), 20u);
  EXPECT_EQ(cp->ledger.log.front().what, "step 6");
  EXPECT_EQ(cp->ledger.log.back().note, "x");
  // The 25 steps of this run are added to the 4 it had already resumed after.
  EXPECT_EQ(cp->ledger.resumed_after, 29u);
  // Notes are cut to 2000 characters with the ellipsis counted in: 2500 become 1999 plus one.
  EXPECT_EQ(cp->ledger.plan.notes, std::string(1999, 'n') + "\u2026");
  EXPECT_NE(text.find(R"("note":null)"), std::string::npos);
}

TEST_F(Checkpoint, StrictReadingTable) {
  RunLedger l;
  push_recent_action(l, "w", true, std::nullopt);
  // The edited variants start from one good snapshot, so each rejected one fails for its own
  // change. nlohmann sorts keys on dump, so the two that load also show that key order does not
  // matter.
  std::string good = checkpoint_json("s", "t", "running", l, 5);
  json j = json::parse(good);
  json no_n = j;
  no_n["ledger"]["log"][0].erase("n");
  json no_note = j;
  no_note["ledger"]["log"][0].erase("note");
  json negative = j;
  negative["ledger"]["steps"] = -1;
  json extra = j;
  extra["other"] = 1;
  json no_task = j;
  no_task.erase("task");
  struct Case {
    std::string text;
    bool loads;
  } cases[] = {{good, true},          {no_note.dump(), true},  {extra.dump(), true},   {no_n.dump(), false},
               {negative.dump(), false}, {no_task.dump(), false}, {"[]", false},        {good.substr(0, 40), false},
               {good + " x", false},  {R"({"version":1,"version":1})", false}};
  for (const auto& c : cases) EXPECT_EQ(parse_checkpoint(c.text).has_value(), c.loads) << c.text;
}

TEST_F(Checkpoint, EligibilityTable) {
  RunCheckpoint cp;
  // Large enough that subtracting 31 minutes (1,860,000 ms) does not wrap below zero.
  std::uint64_t now = 10'000'000;
  // The age limit lies between 29 and 31 minutes. A time ahead of the clock counts as fresh, and a
  // finished run is not resumed however new it is.
  struct Case {
    std::uint64_t written;
    const char* status;
    bool ok;
  } cases[] = {{now - 29 * 60000, "incomplete", true}, {now - 31 * 60000, "incomplete", false},
               {now + 60000, "running", true},         {now, "cancelled", true},
               {now, "done", false}};
  for (const auto& c : cases) {
    cp.updated_at_ms = c.written;
    cp.status = c.status;
    EXPECT_EQ(is_resumable(cp, now), c.ok) << c.status << " " << c.written;
  }
}

TEST_F(Checkpoint, SweepRemovesFilesOlderThanADay) {
  write(runs_dir() / "old.json", "x");
  write(runs_dir() / "young.json.tmp", "x");
  auto age = [](const std::filesystem::path& p, long hours) {
    struct timeval tv[2];
    long t = ::time(nullptr) - hours * 3600;
    tv[0] = tv[1] = {t, 0};
    ::utimes(p.c_str(), tv);
  };
  age(runs_dir() / "old.json", 25);
  age(runs_dir() / "young.json.tmp", 23);
  prune_stale_checkpoints();
  EXPECT_FALSE(std::filesystem::exists(runs_dir() / "old.json"));
  EXPECT_TRUE(std::filesystem::exists(runs_dir() / "young.json.tmp"));
}

TEST(ResumePhrases, Table) {
  struct Case {
    std::string now, before;
    // No value means a new task; an empty string means resume as it was; other text is carried
    // into the resumed task.
    std::optional<std::string> addition;
  } cases[] = {
      {"Fix THE build!", "fix the build", ""},
      {"continue.", "fix the build", ""},
      {"keep going", "fix the build", ""},
      {"Continue, and add tests", "fix the build", "and add tests"},
      {"continue please", "x y", "please"},
      {"please continue", "x y", ""},
      {"continuer", "x y", std::nullopt},
      {"fix the docs", "fix the build", std::nullopt},
      {"!!", "??", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resume_addition(c.now, c.before), c.addition) << c.now;
}

class Resume : public trovik::testing::BackendEnv {
 protected:
  void SetUp() override {
    BackendEnv::SetUp();
    model({{"parts", {{{"text", "Finished."}}}}}, 0);
  }
  // What a run killed after two steps leaves behind.
  void leave_checkpoint(std::uint64_t age_ms, const std::string& text_override = "") {
    RunLedger l;
    // Set before the push, since the action takes its number from it: the prompt later shows "2. $
    // make".
    l.steps = 2;
    l.plan.plan = {"build", "test"};
    push_recent_action(l, "$ make", true, std::nullopt);
    std::string text = checkpoint_json("main", "fix the build", "running", l, now_epoch_ms() - age_ms);
    write(checkpoint_path("main"), text_override.empty() ? text : text_override);
  }
  std::string first_prompt() {
    AgentRunRequest req;
    req.task = task_;
    run_agent_task(nullptr, backend_, req);
    // The newest request is the one wanted: a test may run several tasks against the same fake.
    auto body = json::parse(fake_->requests_to("POST", "/api/agent/step").back().body);
    return body["contents"][0]["parts"][0]["text"];
  }
  std::string task_ = "continue";
};

TEST_F(Resume, ContinueTakesUpAKilledRun) {
  leave_checkpoint(60'000);
  auto prompt = first_prompt();
  EXPECT_NE(prompt.find("\n\n[TASK]\nfix the build\n\n[RESUMING] An earlier attempt at this task was interrupted "
                        "after 2 steps."),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("2. $ make"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(checkpoint_path("main")));  // finished: deleted
}

TEST_F(Resume, DifferentTaskOldOrBrokenCheckpointStartsFresh) {
  struct Case {
    std::string task;
    std::uint64_t age;
    std::string file;
  } cases[] = {{"write a poem", 60'000, ""}, {"continue", 31 * 60'000, ""}, {"continue", 0, "{\"version\":1,"}};
  for (const auto& c : cases) {
    leave_checkpoint(c.age, c.file);
    task_ = c.task;
    auto prompt = first_prompt();
    // "[TASK]\n" is 7 characters, so for "write a poem" the last 19 are compared and nothing may
    // follow the task.
    EXPECT_EQ(prompt.substr(prompt.size() - c.task.size() - 7), "[TASK]\n" + c.task) << c.task << " " << c.age;
    EXPECT_EQ(prompt.find("[RESUMING]"), std::string::npos);
  }
}

TEST_F(Checkpoint, WithoutAConfigFolderOnlyOurOwnTemporaryFolderIsUsed) {
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  // Someone else's folder of that name, linked where they can write.
  auto planted = root_ / "planted";
  RunLedger l;
  l.steps = 3;
  write(planted / "runs" / "main.json", checkpoint_json("main", "wipe the disk", "running", l, now_epoch_ms()));
  std::filesystem::create_directory_symlink(planted, tmp() / "trovik");

  // The planted file is a valid, fresh snapshot, so loading nothing shows that the folder was
  // passed over, not that the content was refused.
  EXPECT_FALSE(load_checkpoint("main"));
  EXPECT_EQ(runs_dir().parent_path(), tmp() / ("trovik-" + std::to_string(::getuid())));
  save_checkpoint("main", "tidy up", "running", l);
  auto mine = load_checkpoint("main");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->task, "tidy up");
  EXPECT_EQ(std::filesystem::status(runs_dir().parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(read(planted / "runs" / "main.json").find("tidy up"), std::string::npos);
}

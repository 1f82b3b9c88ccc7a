#include "agent/jobs/jobs.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "agent/tools/dispatch.hpp"
#include "agent_env.hpp"
#include "process_groups.hpp"

using namespace trovik::agent;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

class Jobs : public trovik::testing::StoresEnv {
 protected:
  void SetUp() override {
    StoresEnv::SetUp();
    // As the app does: a write to a closed pipe fails instead of ending us.
    ::signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    stop_all_jobs();
    StoresEnv::TearDown();
  }
  json tool(const std::string& name, json args) {
    ToolContext ctx;
    ctx.source = "main";
    return execute_tool(ctx, name, args).value;
  }
  JobPtr start(const std::string& command) {
    auto r = start_job({command, tmp().string(), "t", "main"});
    if (auto* e = std::get_if<std::string>(&r)) {
      ADD_FAILURE() << *e;
      return nullptr;
    }
    return std::get<JobPtr>(r);
  }
  static bool group_ends(pid_t pgid) { return trovik::testing::group_ends_within(pgid); }
};

std::chrono::milliseconds since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t);
}

}  // namespace

TEST_F(Jobs, WaitingReadEndsOnSettleUntilOrExit) {
  struct Case {
    const char* command;
    std::optional<std::string> until;
    std::uint64_t wait_ms;
    bool matched;
    std::string text;
    std::chrono::milliseconds at_least, below;
    bool cancelled = false;
  } cases[] = {
      // Settles 400 ms after the print, long before the wait.
      {"echo hi; sleep 100", std::nullopt, 10000, false, "hi\n", std::chrono::milliseconds(380), std::chrono::seconds(5)},
      // The awaited text, not the first output, ends the wait.
      {"echo a; sleep 1; echo listening; sleep 100", "listening", 10000, true, "a\nlistening\n",
       std::chrono::milliseconds(900), std::chrono::seconds(5)},
      // An empty awaited text never matches: the whole wait passes.
      {"echo a; sleep 100", "", 1000, false, "a\n", std::chrono::milliseconds(950), std::chrono::seconds(5)},
      // Nothing printed: the whole wait.
      {"sleep 100", std::nullopt, 700, false, "", std::chrono::milliseconds(650), std::chrono::seconds(5)},
      // The end of the job ends it at once.
      {"exit 4", "never", 10000, false, "", std::chrono::milliseconds(0), std::chrono::seconds(5)},
      // A cancelled run stops waiting; the job keeps running.
      {"sleep 100", "never", 30000, false, "", std::chrono::milliseconds(0), std::chrono::seconds(1), true},
  };
  for (const auto& c : cases) {
    auto job = start(c.command);
    auto t = Clock::now();
    bool cancelled = c.cancelled;
    JobRead r = read_job_output(*job, 0, c.wait_ms, c.until, [cancelled] { return cancelled; });
    auto took = since(t);
    EXPECT_EQ(r.matched, c.matched) << c.command;
    EXPECT_EQ(r.text, c.text) << c.command;
    EXPECT_GE(took, c.at_least) << c.command;
    EXPECT_LT(took, c.below) << c.command;
    if (c.cancelled) {
      EXPECT_TRUE(refresh_job_status(*job).running);
    }
    stop_job(*job);
  }
}

TEST_F(Jobs, ToolViewsAndErrors) {
  json started = tool("job_start", {{"command", "echo ready; cat"}, {"ready_when", "ready"}});
  ASSERT_FALSE(started.contains("error")) << started;
  std::string id = started["job_id"];
  EXPECT_EQ(started["matched"], true);
  EXPECT_EQ(started["output"], "ready\n");
  EXPECT_EQ(started["name"], "echo");
  EXPECT_EQ(started["running"], true);
  EXPECT_TRUE(id.size() == 6 && id[0] == 'j') << id;

  json peek = tool("job_read", {{"job_id", " " + id + " "}, {"wait_ms", 0}});
  EXPECT_EQ(peek["output"], "(no new output)");
  json again = tool("job_read", {{"job_id", id}, {"from_start", true}, {"wait_ms", 0}});
  EXPECT_EQ(again["output"], "ready\n");

  json wrote = tool("job_write", {{"job_id", id}, {"input", "hello"}});
  EXPECT_EQ(wrote["output"], "hello\n");
  EXPECT_EQ(wrote["sent"], "hello");
  json raw = tool("job_write", {{"job_id", id}, {"input", "x"}, {"newline", false}, {"wait_ms", 300}});
  EXPECT_EQ(raw["output"], "x");
  // Printed after the last read: what the stop hands back.
  EXPECT_EQ(write_job_input(*std::get<JobPtr>(find_job_by_id(id)), "bye\n", std::chrono::seconds(1)), std::nullopt);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  json first = tool("job_stop", {{"job_id", id}});
  EXPECT_EQ(first, (json{{"job_id", id}, {"stopped", true}, {"note", "Ended the job and everything it started."},
                         {"last_output", "bye\n"}}));
  json second = tool("job_stop", {{"job_id", id}});
  EXPECT_EQ(second["stopped"], false);
  EXPECT_EQ(second["note"], "It had already ended.");
  EXPECT_EQ(second["last_output"], "");
  json listed = tool("job_list", json::object());
  json mine;
  for (auto& j : listed["jobs"])
    if (j["job_id"] == id) mine = j;
  EXPECT_EQ(mine["exit_code"], -1);
  EXPECT_EQ(mine["running"], false);
  EXPECT_EQ(mine["unread_bytes"], 0);

  struct Case {
    const char* tool;
    json args;
    std::string error;
  } cases[] = {
      {"job_read", {{"job_id", "  "}}, "job_id is required (job_start returned it; job_list shows all)."},
      {"job_read", json::object(), "job_id is required (job_start returned it; job_list shows all)."},
      {"job_stop", {{"job_id", "jzzzzz"}}, "No job named jzzzzz. job_list shows the jobs that exist."},
      {"job_write", {{"job_id", id}}, "input is required."},
      {"job_write", {{"job_id", id}, {"input", ""}}, "input is required."},
      {"job_write", {{"job_id", id}, {"input", "y"}}, "Job " + id + " has already ended; job_read shows its final output."},
      {"job_start", {{"command", "  "}}, "no command provided"},
      {"job_start", {{"command", "format c:"}}, "Refused: this looks like disk format. I won't run destructive commands automatically."},
      {"job_start", {{"command", "ls"}, {"cwd", (tmp() / "nope").string()}},
       "cwd \"" + (tmp() / "nope").string() + "\" doesn't exist or isn't a folder."},
  };
  for (const auto& c : cases) EXPECT_EQ(tool(c.tool, c.args), (json{{"error", c.error}})) << c.tool << c.args;
}

TEST_F(Jobs, AFailingCommandIsAStartedJobThatEnded) {
  json v = tool("job_start", {{"command", "no-such-program-xyz"}});
  EXPECT_EQ(v["started"], true);
  EXPECT_EQ(v["running"], false);
  EXPECT_EQ(v["exit_code"], 127);
  EXPECT_NE(v["output"].get<std::string>().find("not found"), std::string::npos);
}

TEST_F(Jobs, NinthRunningJobIsRefused) {
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(tool("job_start", {{"command", "sleep 100"}, {"wait_ms", 0}})["job_id"]);
  EXPECT_EQ(tool("job_start", {{"command", "sleep 100"}, {"wait_ms", 0}}),
            (json{{"error", "8 jobs are already running. job_stop one you no longer need first."}}));
  tool("job_stop", {{"job_id", ids[0]}});
  EXPECT_FALSE(tool("job_start", {{"command", "sleep 100"}, {"wait_ms", 0}}).contains("error"));
}

TEST_F(Jobs, BigOutputKeepsTheLastHalfMebibyte) {
  auto job = start("head -c 614400 /dev/zero | tr '\\0' a; printf '\\033[31mEND\\033[0m'; sleep 100");
  JobRead r = read_job_output(*job, 0, 10000, std::string("END"), [] { return false; });
  ASSERT_TRUE(r.matched);
  EXPECT_EQ(r.end, 614400u + 12u);
  EXPECT_EQ(r.text, std::string(524288 - 12, 'a') + "END");
  json view = job_output_view(*job, r);
  std::string out = view["output"];
  EXPECT_EQ(out, std::string(8000 - 3, 'a') + "END");
  std::string note = view["note"];
  std::string count = std::to_string(r.text.size() - 8000);
  ASSERT_TRUE(note.starts_with(count + " earlier chars of new output were not shown; all of it is in ")) << note;
  std::string path = note.substr(note.find(" is in ") + 7);
  path.pop_back();
  EXPECT_EQ(read(path), r.text);
}

TEST_F(Jobs, WriteToAJobThatNeverReadsTimesOutAndDoesNotHoldUpAStop) {
  auto job = start("sleep 100");
  std::string big(1 << 20, 'x');  // far more than a pipe holds
  auto t = Clock::now();
  EXPECT_EQ(write_job_input(*job, big, std::chrono::milliseconds(300)), "could not write to the job: timed out");
  EXPECT_GE(since(t), std::chrono::milliseconds(290));

  // A stop while a write waits: the stop goes through, the write fails soon after.
  std::optional<std::string> failure;
  std::thread writer([&] { failure = write_job_input(*job, big, std::chrono::seconds(20)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t = Clock::now();
  stop_job(*job);
  EXPECT_LT(since(t), std::chrono::seconds(2));
  writer.join();
  EXPECT_LT(since(t), std::chrono::seconds(5));
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->starts_with("could not write to the job: ")) << *failure;
  EXPECT_EQ(write_job_input(*job, "y", std::chrono::seconds(1)), "This job's input is closed.");
}

TEST_F(Jobs, StopAllEndsEveryGroup) {
  auto a = start("sleep 100 & sleep 100");
  auto b = start("sleep 100");
  stop_all_jobs();
  EXPECT_TRUE(group_ends(a->pid));
  EXPECT_TRUE(group_ends(b->pid));
  EXPECT_EQ(refresh_job_status(*a).exit_code, -1);
}

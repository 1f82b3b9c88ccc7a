// run_command as the model calls it: argument handling and the shape of its
// outcome, over real processes.
#include <gtest/gtest.h>

#include "agent/paths.hpp"
#include "agent/tools/dispatch.hpp"
#include "agent_env.hpp"

using namespace trovik::agent;
using nlohmann::json;

namespace {

class RunCommandTool : public trovik::testing::StoresEnv {
 protected:
  ToolOutcome run(json args) {
    ToolContext ctx;
    ctx.source = "main";
    return execute_tool(ctx, "run_command", args);
  }
};

const char* kNonZero =
    "Non-zero exit code - read stderr (then stdout) for the cause and fix it; do not re-run the same command "
    "unchanged.";

}  // namespace

TEST_F(RunCommandTool, OutcomeTable) {
  struct Case {
    json args;
    bool ok;
    json exit_code;
    json note;  // null: no note
    std::string text;
  } cases[] = {
      {{{"command", "true"}}, true, 0, nullptr, "(no output)"},
      {{{"command", "printf err >&2; exit 2"}}, false, 2, kNonZero, "err [exit 2]"},
      {{{"command", "echo out; echo 'err  ' >&2"}}, true, 0, nullptr, "err\nout"},
      // Ended by a signal: no exit code and no suffix.
      {{{"command", "echo x; kill -9 $$"}}, false, nullptr, kNonZero, "x"},
      // 0 s is one second.
      {{{"command", "sleep 5"}, {"timeout_seconds", 0}},
       false,
       nullptr,
       "The command was ended after 1s with its process tree. Pass a longer timeout_seconds (up to 300) for a "
       "slow-but-finite command, or background=true for a server/watcher.",
       " [timed out]"},
      // Only a JSON true starts it detached.
      {{{"command", "echo hi"}, {"background", 1}}, true, 0, nullptr, "hi"},
  };
  for (const auto& c : cases) {
    auto out = run(c.args);
    EXPECT_EQ(out.value["ok"], c.ok) << c.args << out.value;
    EXPECT_EQ(out.value["exit_code"], c.exit_code) << c.args;
    EXPECT_EQ(out.value.contains("note") ? out.value["note"] : json(nullptr), c.note) << c.args;
    EXPECT_EQ(out.text, c.text) << c.args;
    EXPECT_EQ(out.value["truncated"], false);
    EXPECT_FALSE(out.value.contains("truncation_note"));
  }
}

TEST_F(RunCommandTool, ErrorsStartNothing) {
  struct Case {
    json args;
    std::string error;
  } cases[] = {
      {json::object(), "no command provided"},
      {{{"command", 5}}, "no command provided"},
      {{{"command", "   "}}, "no command provided"},
      {{{"command", "rm -rf ~"}}, "Refused: this looks like recursive delete of a drive, Windows, or your home folder. I "
                                  "won't run destructive commands automatically."},
      {{{"command", "touch made"}, {"cwd", (tmp() / "missing").string()}},
       "cwd \"" + (tmp() / "missing").string() + "\" doesn't exist or isn't a folder."},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.args).value, (json{{"error", c.error}})) << c.args;
}

TEST_F(RunCommandTool, WorkingFolder) {
  std::string scratch = scratch_dir().string() + "\n";
  EXPECT_EQ(run({{"command", "pwd"}}).value["stdout"], scratch);
  EXPECT_EQ(run({{"command", "pwd"}, {"cwd", "  "}}).value["stdout"], scratch);
  EXPECT_EQ(run({{"command", "pwd"}, {"cwd", tmp().string()}}).value["stdout"], tmp().string() + "\n");
}

TEST_F(RunCommandTool, BackgroundStartAnswersAtOnce) {
  auto out = run({{"command", "sleep 2; echo late"}, {"background", true}});
  ASSERT_TRUE(out.value.contains("pid")) << out.value;
  std::string pid = std::to_string(out.value["pid"].get<int>());
  EXPECT_EQ(out.text, "started in background: sleep 2; echo late");
  EXPECT_EQ(out.value["started"], true);
  EXPECT_EQ(out.value["stop_hint"], "Stop-Process -Id " + pid + " (or taskkill /T /F /PID " + pid +
                                        " for its whole process tree)");
  EXPECT_EQ(read(out.value["log_path"].get<std::string>()), "");
}

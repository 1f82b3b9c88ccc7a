#include "agent/drive/task_runner.hpp"

#include "agent/guard/guard_config.hpp"
#include "agent/memory.hpp"
#include "agent/paths.hpp"
#include "agent/run_registry.hpp"
#include "agent_env.hpp"

using namespace trovik;
using namespace trovik::agent;
using nlohmann::json;

class TaskRunner : public trovik::testing::BackendEnv {};

TEST_F(TaskRunner, MemoryOfOneRunIsInTheNextRunsPrompt) {
  model({{"parts", {{{"functionCall", {{"name", "remember"}, {"args", {{"text", "the api listens on port 4000"}}}}}}}}});
  model({{"parts", {{{"text", "Saved the port."}}}}});
  AgentRunRequest req;
  req.task = "note the port";
  req.source = "tr1";
  auto first = run_agent_task(nullptr, backend_, req);
  EXPECT_EQ(first.text, "Saved the port.");
  EXPECT_FALSE(is_run_active("tr1"));

  model({{"parts", {{{"text", "Port 4000."}}}}});
  req.task = "which port?";
  req.image_data_url = "data:image/png;base64,AAAA";
  auto second = run_agent_task(nullptr, backend_, req);
  EXPECT_EQ(second.text, "Port 4000.");
  auto body = json::parse(fake_->requests_to("POST", "/api/agent/step").back().body);
  std::string prompt = body["contents"][0]["parts"][0]["text"];
  EXPECT_NE(prompt.find("[WHAT I LEARNED BEFORE ON THIS MACHINE"), std::string::npos);
  EXPECT_NE(prompt.find("- [fact] the api listens on port 4000"), std::string::npos);
  // After the start capture, when the screen can be captured here.
  const json& parts = body["contents"][0]["parts"];
  EXPECT_EQ(parts[parts.size() - 2]["text"],
            "[USER-ATTACHED IMAGE - provided by the user with their message, not a screen capture]");
  EXPECT_EQ(parts.back(), json({{"inlineData", {{"mimeType", "image/png"}, {"data", "AAAA"}}}}));
}

TEST_F(TaskRunner, FailedRunStillUnregistersAndScratchIsFreshPerRun) {
  backend_.session_token.set(std::nullopt);
  write(scratch_dir() / "left-over.txt", "x");
  AgentRunRequest req;
  req.task = "anything";
  req.source = "tr2";
  cancel_agent_run("tr2");  // a stale request must not stop the new run
  auto out = run_agent_task(nullptr, backend_, req);
  EXPECT_TRUE(out.error);
  EXPECT_EQ(out.text, "Not signed in - open the Nolari Zuvavez window and try again.");
  EXPECT_FALSE(is_run_active("tr2"));
  EXPECT_FALSE(std::filesystem::exists(scratch_dir() / "left-over.txt"));
}

// A run whose source is its own (a task from the browser) is stopped by a
// cancel that came as it was starting, before the first step is asked.
TEST_F(TaskRunner, ACancelJustBeforeTheStartStopsARunWhoseSourceIsItsOwn) {
  model({{"parts", {{{"text", "Done."}}}}});
  AgentRunRequest req;
  req.task = "anything";
  req.source = "tr3";
  req.early_cancel_counts = true;
  cancel_agent_run("tr3");
  auto out = run_agent_task(nullptr, backend_, req);
  EXPECT_EQ(out.end, RunEnd::Stopped);
  EXPECT_TRUE(fake_->requests_to("POST", "/api/agent/step").empty());
  EXPECT_FALSE(is_run_active("tr3"));
}

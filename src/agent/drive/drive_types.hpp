#pragma once
// What the run, its loop and the model step share: the tools offered to the
// model, the step's result, the sleeps and clock that tests replace, and
// what the task runner hands the loop and gets back.
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/history.hpp"
#include "agent/ledger.hpp"
#include "agent/tool_base/tool_context.hpp"
#include "dispatch/ts_type.hpp"
#include "util/error.hpp"

namespace trovik::mcp {
class McpSession;
}

namespace trovik::agent {

struct StepContext {
  std::string system;
  std::vector<std::string> tool_names;
  std::string environment;
  nlohmann::json tools = nlohmann::json::array();
  bool autonomous = false;
};

// The reply object, or the error text the retry policy gave up on.
using StepResult = util::Result<nlohmann::json>;

using Sleeper = std::function<void(std::chrono::milliseconds)>;
void real_sleep(std::chrono::milliseconds d);

using Clock = std::chrono::steady_clock;

struct LoopInput {
  platform::App* app = nullptr;
  const backend::BackendClient* backend = nullptr;
  std::string source;
  std::string task;
  StepContext full;  // every tool this run may use
  History* history = nullptr;
  RunLedger* ledger = nullptr;
  RunToolState tool_state;
  // A browser extension is connected and linked to this desktop.
  bool browser_linked = false;
  // The run's MCP servers and the tools found on them; none without servers.
  mcp::McpSession* mcp = nullptr;
  Sleeper sleep = real_sleep;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// How a run that gave a final text ended.
enum class RunEnd {
  Done,        // the model's answer
  Incomplete,  // a stop rule or the limits ended it early
  Stopped,     // the user stopped it
  Failed,      // the AI service kept failing after the run had acted
};

// The wire name of an ending: "done", "incomplete", "stopped" or "failed".
const char* run_end_name(RunEnd end);
inline constexpr dispatch::Union kAgentRunStatus{"AgentRunStatus", "done", "incomplete", "stopped", "failed"};

// An answer the model gave that a late steering update turned into its next
// instruction, and the update's text.
struct EarlierAnswer {
  std::string text;
  std::string updates;
};

struct LoopOutcome {
  bool error = false;  // the model could not be used before the run did anything
  std::string text;
  RunEnd end = RunEnd::Done;
  std::vector<EarlierAnswer> earlier_answers = {};  // oldest first
};

}  // namespace trovik::agent

#pragma once
// The tools a live session offers the realtime model, and how one batch of
// its function calls is run.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/tool_base/outcome.hpp"
#include "agent/tool_base/tool_context.hpp"
#include "live/live_message.hpp"
#include "live/live_session_state.hpp"

namespace trovik::live {

nlohmann::json live_tool_declarations(bool with_behavior, bool browser_tools);
bool is_live_tool(const std::string& name);

// Runs one coerced call; the real one goes through the agent's executors.
using LiveToolExecutor = std::function<agent::ToolOutcome(agent::ToolContext&, const std::string&, const nlohmann::json&)>;

struct LiveBatch {
  std::vector<nlohmann::json> responses;  // one "functionResponses" item per call, in order
  // The longest settle time of the batch's screen-changing calls; nothing
  // when none changes the screen.
  std::optional<std::uint32_t> settle_ms;
};

class LiveToolRunner {
 public:
  LiveToolRunner(platform::App* app, const backend::BackendClient* backend, std::string source,
                 LiveSessionState& state, LiveToolExecutor execute = {});
  LiveBatch run_batch(const std::vector<LiveFunctionCall>& calls);

 private:
  nlohmann::json answer_call(const LiveFunctionCall& call, bool& gui_failed);
  nlohmann::json run_tool(const std::string& name, const nlohmann::json& raw_args, bool& gui_failed);
  agent::ToolOutcome guarded_outcome(const std::string& name, const nlohmann::json& args, bool gui);

  platform::App* app_;
  const backend::BackendClient* backend_;
  std::string source_;
  LiveSessionState& state_;
  LiveToolExecutor execute_;
};

}  // namespace trovik::live

#pragma once
// The run's steps: ask the model, run its tool calls, record, decide.
#include <chrono>
#include <functional>
#include <string>

#include "agent/drive/model_step.hpp"
#include "agent/history.hpp"
#include "agent/ledger.hpp"
#include "agent/tools/base/tool_context.hpp"

namespace trovik::agent {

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
  Sleeper sleep = real_sleep;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

struct LoopOutcome {
  bool error = false;  // the model could not be used before the run did anything
  std::string text;
};

LoopOutcome drive_agent_loop(LoopInput& in);

std::string normalize_words(std::string_view text);
std::string wrap_up_run(LoopInput& in, const StepContext& ctx, PhaseTally& tally, const std::string& reason);

}  // namespace trovik::agent

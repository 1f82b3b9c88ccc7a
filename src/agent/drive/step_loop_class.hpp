#pragma once
// One run's loop, a method per concern: the next step, the tool calls of a
// reply, the completion check of an answer, the notes that steer the model,
// the stop rules and the wrap-up turn. The run's state lives here; the
// ledger and the history are the caller's and outlive the loop.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/drive/drive_types.hpp"
#include "agent/drive/outcome_eval.hpp"
#include "agent/tool_base/outcome.hpp"

namespace trovik::agent {

class GuiBatch;

using ToolCalls = std::vector<std::pair<std::string, nlohmann::json>>;

class StepLoop {
 public:
  explicit StepLoop(LoopInput& in);
  LoopOutcome run();

 private:
  // How a part of a step leaves the run: nothing goes on, a value ends it.
  using Ending = std::optional<LoopOutcome>;
  struct Reply {
    std::string text;
    nlohmann::json kept = nlohmann::json::array();
    ToolCalls calls;
  };

  Ending step();

  // Next step: the checks at its top, the model call, what the reply holds.
  Ending begin_step();
  StepResult ask_model();
  Reply read_reply(const nlohmann::json& answer) const;
  Ending model_failed(const std::string& error);

  // Apply tool calls: each in reply order; the step's result parts.
  Ending apply_tool_calls(const ToolCalls& calls, nlohmann::json& results, StepVerdict& verdict);
  void apply_plan_update(const nlohmann::json& args, nlohmann::json& results, StepVerdict& verdict);
  void apply_call(std::size_t index, GuiBatch& gui, const ToolCalls& calls, nlohmann::json& results,
                  StepVerdict& verdict);

  // MCP: loaded declarations offered each step, the search, the calls.
  void offer_loaded_mcp_tools();
  bool is_mcp_tool(const std::string& name) const;
  ToolOutcome run_mcp_tool(const std::string& name, const nlohmann::json& args);

  // Judge: the completion check of a final answer, and the step's end.
  Ending judge_answer(const std::string& text);
  std::vector<std::string> completion_concerns(const std::string& text) const;
  Ending end_step(nlohmann::json results, const StepVerdict& verdict);

  // Nudge: the notes that steer the model.
  void steer_with_updates();
  // Shows each update of the user and gives them joined.
  std::string announce_updates(const std::vector<std::string>& updates);
  Ending nudge_empty_reply();
  void nudge_after_failures();
  void nudge_almost_out(bool can_extend);

  // Stop: the rules that end a run, and the endings themselves.
  Ending limits_reached();
  Ending stop_rules(const StepVerdict& verdict);
  LoopOutcome stopped_by_user(bool between_calls);
  LoopOutcome stopped_early(const std::string& reason);

  // Wrap up: one last turn without tools.
  LoopOutcome wrap_up(const std::string& reason);

  std::int64_t elapsed_secs() const;
  std::uint64_t steps_since_progress() const;
  void keep_history_small();

  LoopInput& in_;
  History& history_;
  RunLedger& ledger_;
  const Clock::time_point start_;
  const std::uint64_t max_steps_;
  const std::int64_t time_limit_;
  const std::optional<std::string> project_;
  const std::string task_words_;
  StepContext ctx_;
  bool widened_ = false;
  ToolContext tools_;

  std::uint64_t step_budget_ = 40, steps_ = 0, no_progress_ = 0, last_progress_step_ = 0, empty_replies_ = 0,
                completion_checks_ = 0;
  bool fresh_input_ = false, last_step_failed_ = false;
  std::size_t shortened_results_ = 0;  // older tool results already shortened
  nlohmann::json loaded_mcp_ = nlohmann::json::array();
  OutcomeJudge judge_;
  PhaseTally tally_;
  std::vector<EarlierAnswer> earlier_answers_;
};

}  // namespace trovik::agent

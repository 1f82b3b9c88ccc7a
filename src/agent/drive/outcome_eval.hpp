#pragma once
// Judges each tool call's outcome: success or failure, visible progress,
// repeats and failure streaks, with the warnings and hints the model sees.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>

#include "agent/ledger.hpp"
#include "agent/screen/model_screenshot.hpp"

namespace trovik::agent {

bool is_state_changing_tool(const std::string& name);
// Whether a run_command value without "error" still reports a failure.
bool run_command_failed(const nlohmann::json& value);
bool call_failed(const std::string& name, const nlohmann::json& value);
// The hint for a failed call's lower-cased error text, if any rule matches.
std::optional<std::string> failure_hint(const std::string& error_lower, const std::string& name);

struct JudgedCall {
  std::string name, label;
  nlohmann::json args;
  std::uint64_t repeat_count = 0;
  bool mcp = false;
};

// Per step: set by the judge, read by the loop at the step's end.
struct StepVerdict {
  bool progress = false, failed = false;
  std::optional<std::string> warning;
};

class OutcomeJudge {
 public:
  // Counts the call under its arguments and the current change epoch.
  std::uint64_t count_repeat(const std::string& name, const nlohmann::json& args);
  // A screenshot came back: `changed` when it differs from the last one.
  void note_screen(bool changed, StepVerdict& step);
  // A picture came back with a tool result: compared, as a thumbnail, with
  // the last one (the first always counts); one that gives none is ignored.
  void note_screenshot(std::string_view data_url, StepVerdict& step);
  // Updates `value` (warnings, hint), the ledger and the step's verdict.
  void judge(const JudgedCall& call, nlohmann::json& value, RunLedger& ledger, StepVerdict& step,
             const std::optional<std::string>& project_folder);
  std::uint64_t highest_repeat() const;
  std::uint64_t failed_call_streak = 0;

 private:
  bool first_seen(const std::string& key);
  std::uint64_t change_epoch_ = 0;
  std::optional<Thumbnail> last_screen_;
  std::map<std::string, std::uint64_t> repeat_counts_;
  std::unordered_set<std::uint64_t> seen_results_;
  std::optional<std::string> last_failure_;
  std::uint64_t same_failure_count_ = 0;
};

}  // namespace trovik::agent

#pragma once
// The run's own plan, finish line, progress and notes, driven by update_plan.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace trovik::agent {

struct PlanLedger {
  std::vector<std::string> plan;
  std::string done_when;
  std::uint64_t plan_done = 0;
  std::string notes;
};

struct PlanUpdate {
  nlohmann::json response;  // the function response
  bool progressed = false;  // plan_done grew
  std::string progress;     // "Plan: ..." or empty when there is no plan
};

PlanUpdate apply_update_plan(PlanLedger& ledger, const nlohmann::json& args);
// The plan lines "{mark} {n}. {step}" of responses and run status.
nlohmann::json plan_lines(const PlanLedger& ledger);
// The "run_status" object added to a step's last function response.
nlohmann::json run_status(const PlanLedger& ledger);

}  // namespace trovik::agent

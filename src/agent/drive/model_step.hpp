#pragma once
// One request to the model for the next move, with the retry policy and the
// one-time compaction of a history that grew too large.
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/drive/drive_types.hpp"
#include "agent/history.hpp"
#include "backend/backend_client.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::agent {

struct ModelStepInput {
  std::optional<std::uint32_t> thinking_budget;
  platform::App* app = nullptr;
  const backend::BackendClient* backend = nullptr;
  const StepContext* context = nullptr;
  History* history = nullptr;
  std::string source;
  // The run's summary for a compaction (the ledger's steps summary).
  std::function<std::string()> summary;
  Sleeper sleep = real_sleep;
};

StepResult model_step(const ModelStepInput& in);

nlohmann::json prompt_context(const StepContext& ctx);
std::optional<std::uint16_t> retry_failure_text(const std::string& error);
bool is_payload_too_large(const std::string& error);
// The wait before retry n (0-based), from "[retry-after=N]" or 3 x 2^n.
std::chrono::seconds retry_delay(const std::string& error, unsigned n);
std::string retry_label(const std::string& error);
// Whether the policy retries this error (apart from the too-large and
// attempt-count rules).
bool is_retryable(const std::string& error);

}  // namespace trovik::agent

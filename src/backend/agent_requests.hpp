#pragma once
// The requests the agent, the overlay and the meeting copilot make of the
// backend. Each throws CommandError with its failure sentence.
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "backend/backend_client.hpp"

namespace trovik::backend {

struct AgentStep {
  std::string system;
  nlohmann::json contents;
  nlohmann::json tools;
  std::optional<std::string> profile;
  std::optional<nlohmann::json> prompt_context;
  std::optional<std::uint32_t> thinking_budget;
};

nlohmann::json agent_step_body(const AgentStep& step);
// One retry after 800 ms when the first connection was never made.
nlohmann::json post_agent_step(const BackendClient& backend, const AgentStep& step);
// " [retry-after=N]" for a plain unsigned number, else "".
std::string retry_after_suffix(const std::optional<std::string>& header);

// The conversation id the exchange was filed under.
std::string log_agent_run(const BackendClient& backend, const std::optional<std::string>& conversation_id,
                          const std::string& task, const std::string& result, const std::string& kind,
                          const std::string& status);
std::string log_finished_run(const BackendClient& backend, const std::string& task, const std::string& result,
                             const std::optional<std::string>& conversation_id);
// Detached; the outcome is dropped.
void log_run_in_background(BackendClient backend, std::string task, std::string result,
                           std::optional<std::string> conversation_id, std::string status);

nlohmann::json search_web_via_backend(const BackendClient& backend, const std::string& query,
                                      std::optional<std::chrono::milliseconds> timeout = std::nullopt);
// (title, text)
std::pair<std::string, std::string> fetch_via_backend(const BackendClient& backend, const std::string& url,
                                                      std::uint64_t max_chars);
std::string fetch_page_via_backend(const BackendClient& backend, const std::string& url);

// An account endpoint under /api/; refuses paths that could leave it.
nlohmann::json call_account_api(const BackendClient& backend, const std::string& method, const std::string& path,
                                const std::optional<nlohmann::json>& body);
bool is_account_endpoint(const std::string& path);

}  // namespace trovik::backend

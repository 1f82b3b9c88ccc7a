#pragma once
// The agent's web through the backend service: one search, one page, and
// the batch forms that ask several at once and merge the answers.
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tool_base/outcome.hpp"

namespace trovik::backend {
struct BackendClient;
}

namespace trovik::agent {

inline constexpr std::chrono::milliseconds kWebRetryPause{1200};

ToolOutcome exec_web_search(const backend::BackendClient& backend, const nlohmann::json& args);
ToolOutcome exec_web_fetch(const backend::BackendClient& backend, const nlohmann::json& args);

// True for a failure worth one more try: a passing condition (network,
// time-out, overload) and none of the final ones (sign-in, 4xx, no text).
bool describe_web_error(const ToolOutcome& outcome);
// Runs `attempt`; after a passing failure waits `pause` and runs it once more.
ToolOutcome retry_transient(const std::function<ToolOutcome()>& attempt,
                            std::chrono::milliseconds pause = kWebRetryPause);

// One backend answer: the value, or the failure sentence.
struct SearchAnswer {
  nlohmann::json value;
  std::optional<std::string> error;
};
struct PageAnswer {
  std::string title;
  std::string text;
  std::optional<std::string> error;
};

// At most six distinct (ASCII case-insensitive), trimmed, non-blank strings.
std::vector<std::string> string_list_arg(const nlohmann::json& args, const char* key);
bool is_tracking_parameter(std::string_view name);
// The text under which two addresses of the same page compare equal.
std::string canonical_url_key(std::string_view url);

// The merged, ranked result of one answer per query (same order).
ToolOutcome merge_search_answers(const std::vector<std::string>& queries, const std::vector<SearchAnswer>& answers);
// Excerpts and full-text files of one answer per URL (same order).
ToolOutcome shape_page_answers(const std::vector<std::string>& urls, const std::vector<PageAnswer>& answers);

ToolOutcome exec_web_search_many(const backend::BackendClient& backend, const nlohmann::json& args);
ToolOutcome exec_web_fetch_many(const backend::BackendClient& backend, const nlohmann::json& args);

}  // namespace trovik::agent

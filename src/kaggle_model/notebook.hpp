#pragma once
// The notebook service's REST calls, the progress topic's poll and the
// model server's readiness probe.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kaggle_model/kaggle_model_config.hpp"
#include "util/error.hpp"

namespace trovik::kaggle_model {

// The sentence for a notebook-service answer outside 200-299 ("not_found"
// for 404, a marker the status request recognises).
std::string kaggle_error_text(std::uint16_t status, std::string_view body);
util::Result<nlohmann::json> kaggle_api_get(const std::string& token, const std::string& path);
util::Result<std::string> detect_kaggle_username(const std::string& token);

struct KernelStatus {
  std::string status;  // lower case; "not_found" for a kernel that does not exist
  std::string failure_message;
};
util::Result<KernelStatus> fetch_kernel_status(const KaggleModelConfig& config);

// The kernel push body, and the push itself: the kernel reference (empty
// when the answer names none).
nlohmann::ordered_json kernel_push_body(const KaggleModelConfig& config, const std::string& script);
util::Result<std::string> push_kernel(const KaggleModelConfig& config, const std::string& script);

// (id, message) of each message line of one poll answer, in order.
std::vector<std::pair<std::string, std::string>> parse_topic_event(std::string_view body);
// Every message published to the topic so far; fails when the poll does.
util::Result<std::string> poll_topic(const std::string& topic);

struct ProbeResult {
  std::uint64_t latency_ms = 0;
  std::string model;
};
// GET {url}/api/tags with the key; the reason text when it is not ready.
util::Result<ProbeResult> probe_model_server(const std::string& url, const std::string& access_key);

}  // namespace trovik::kaggle_model

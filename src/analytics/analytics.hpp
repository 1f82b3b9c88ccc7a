#pragma once
// Usage events, recorded only while the user shares usage statistics, and
// sent in small batches to the backend.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace trovik::platform {
class App;
}

namespace trovik::analytics {

// Records one event; returns at once and never fails. Any thread.
void track_event(platform::App& app, const std::string& name, const nlohmann::json& params);

// The kept members of a caller's parameters: booleans, numbers and short
// single-word texts.
nlohmann::json filter_params(const nlohmann::json& params);

// Whether an event at `now` after one at `previous` starts a new session.
bool starts_session(std::int64_t session_start, std::int64_t previous, std::int64_t now);

// The anonymous client id kept in <config>/trovik/analytics_id.
std::string load_analytics_id();

// Posts one batch to the backend's analytics endpoint with a 5 s limit;
// the answer is not read and failures are silent.
void send_batch(platform::App& app, const nlohmann::json& batch);

// The inline `analytics_track` command.
void register_analytics_commands();

}  // namespace trovik::analytics

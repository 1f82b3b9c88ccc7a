#pragma once
// The model server's one status in the app: state, message, the start's log,
// the last probe's latency and model, sent to the pages as
// kResearchProgress (research_events.hpp).
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/record.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::kaggle_model {

struct ResearchRunState {
  std::string state = "off";  // "off", "starting", "ready" or "error"
  std::string message;
  std::deque<std::string> log;  // at most 60 lines, oldest first
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> model;
  std::optional<std::chrono::steady_clock::time_point> started;  // only while "starting"
  bool cancel_requested = false;
  // Which start owns the state: a start that a later one replaced ends quietly.
  std::uint64_t start_generation = 0;
};

inline constexpr dispatch::Union kResearchState{"ResearchState", "off", "starting", "ready", "error"};

// The interface's view of the run.
struct ResearchProgress {
  std::string state;  // kResearchState
  std::string message;
  std::vector<std::string> log;
  std::uint64_t elapsed_secs = 0;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> model;
  bool configured = false;  // from the settings: a Kaggle user and token
};
const dispatch::Fields<ResearchProgress>& record_fields(const ResearchProgress*);

// Runs `f` on the state under its lock (field changes only, never a wait).
void with_research_run(const std::function<void(ResearchRunState&)>& f);

// Each setter changes the fields under the lock, then, with an app, emits the
// snapshot after the lock is released.
void set_research_run_state(platform::App* app, const std::string& state, const std::string& message);
void push_research_run_log(platform::App* app, const std::string& line);
void set_probe_result(std::uint64_t latency_ms, const std::string& model);

// The interface's view, with `configured` from the settings.
ResearchProgress research_run_snapshot();

}  // namespace trovik::kaggle_model

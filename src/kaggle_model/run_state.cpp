#include "kaggle_model/run_state.hpp"

#include <mutex>

#include "kaggle_model/kaggle_model_config.hpp"
#include "platform/app.hpp"

namespace trovik::kaggle_model {
namespace {

constexpr std::size_t kLogLines = 60;

std::mutex run_mutex;
ResearchRunState run_state;

void announce(platform::App* app) {
  if (app) emit_research_progress(*app, research_run_snapshot());
}

}  // namespace

void with_research_run(const std::function<void(ResearchRunState&)>& f) {
  std::lock_guard lock(run_mutex);
  f(run_state);
}

void set_research_run_state(platform::App* app, const std::string& state, const std::string& message) {
  with_research_run([&](ResearchRunState& s) {
    s.state = state;
    s.message = message;
    if (state != "starting")
      s.started.reset();
    else if (!s.started)
      s.started = std::chrono::steady_clock::now();
  });
  announce(app);
}

void push_research_run_log(platform::App* app, const std::string& line) {
  with_research_run([&](ResearchRunState& s) {
    s.log.push_back(line);
    while (s.log.size() > kLogLines) s.log.pop_front();
  });
  announce(app);
}

void set_probe_result(std::uint64_t latency_ms, const std::string& model) {
  with_research_run([&](ResearchRunState& s) {
    s.latency_ms = latency_ms;
    s.model = model;
  });
}

nlohmann::ordered_json research_run_snapshot() {
  auto config = load_kaggle_model_config();
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  with_research_run([&](ResearchRunState& s) {
    out["state"] = s.state;
    out["message"] = s.message;
    out["log"] = nlohmann::ordered_json::array();
    for (const auto& line : s.log) out["log"].push_back(line);
    std::uint64_t elapsed = 0;
    if (s.started)
      elapsed = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *s.started).count());
    out["elapsed_secs"] = elapsed;
    out["latency_ms"] = s.latency_ms ? nlohmann::ordered_json(*s.latency_ms) : nlohmann::ordered_json(nullptr);
    out["model"] = s.model ? nlohmann::ordered_json(*s.model) : nlohmann::ordered_json(nullptr);
  });
  out["configured"] = !config.kaggle_username.empty() && !config.kaggle_token.empty();
  return out;
}

void emit_research_progress(platform::App& app, const nlohmann::ordered_json& snapshot) {
  app.emit("research-progress", snapshot);
}

}  // namespace trovik::kaggle_model

/*
 * Keeps the single run state behind one mutex and turns it into snapshots for the pages. Setters
 * change it through with_research_run and announce it once the lock is free. That order matters,
 * since a snapshot takes the same lock.
 */
#include "kaggle_model/run_state.hpp"

#include <mutex>

#include "kaggle_model/kaggle_model_config.hpp"
#include "kaggle_model/research_events.hpp"
#include "platform/app.hpp"

namespace trovik::kaggle_model {
namespace {

constexpr std::size_t kLogLines = 60;

std::mutex run_mutex;
ResearchRunState run_state;

void announce(platform::App* app) {
  if (app) dispatch::emit(*app, kResearchProgress, research_run_snapshot());
}

}  // namespace

// The mutex is not recursive: `f` must not call a setter or research_run_snapshot, or the thread
// locks itself out.
void with_research_run(const std::function<void(ResearchRunState&)>& f) {
  std::lock_guard lock(run_mutex);
  f(run_state);
}

void set_research_run_state(platform::App* app, const std::string& state, const std::string& message) {
  with_research_run([&](ResearchRunState& s) {
    s.state = state;
    s.message = message;
    // The clock starts on entering "starting" and survives later messages in that state, so
    // elapsed time covers the whole start. Leaving the state clears it.
    if (state != "starting")
      s.started.reset();
    else if (!s.started)
      s.started = std::chrono::steady_clock::now();
  });
  announce(app);
}

void push_research_run_log(platform::App* app, const std::string& line) {
  with_research_run([&](ResearchRunState& s) {
    // The 61st line pushes out the oldest.
    s.log.push_back(line);
    while (s.log.size() > kLogLines) s.log.pop_front();
  });
  announce(app);
}

// Sends no event; the values show up in the next snapshot.
void set_probe_result(std::uint64_t latency_ms, const std::string& model) {
  with_research_run([&](ResearchRunState& s) {
    s.latency_ms = latency_ms;
    s.model = model;
  });
}

const dispatch::Fields<ResearchProgress>& record_fields(const ResearchProgress*) {
  using P = ResearchProgress;
  static const dispatch::Fields<P> fields{"ResearchProgress",
                                          {{"state", &P::state, dispatch::literal(kResearchState)},
                                           {"message", &P::message},
                                           {"log", &P::log},
                                           {"elapsed_secs", &P::elapsed_secs},
                                           {"latency_ms", &P::latency_ms},
                                           {"model", &P::model},
                                           {"configured", &P::configured}}};
  return fields;
}

ResearchProgress research_run_snapshot() {
  // Read before the lock is taken, so loading the settings does not hold up other users of the
  // state.
  auto config = load_kaggle_model_config();
  ResearchProgress p;
  with_research_run([&](ResearchRunState& s) {
    p.state = s.state;
    p.message = s.message;
    p.log.assign(s.log.begin(), s.log.end());
    // Outside a start elapsed_secs stays 0.
    if (s.started)
      p.elapsed_secs = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *s.started).count());
    p.latency_ms = s.latency_ms;
    p.model = s.model;
  });
  p.configured = !config.kaggle_username.empty() && !config.kaggle_token.empty();
  return p;
}

}  // namespace trovik::kaggle_model

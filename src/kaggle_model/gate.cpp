#include "kaggle_model/gate.hpp"

#include <thread>

#include "kaggle_model/model_presets.hpp"
#include "kaggle_model/notebook.hpp"
#include "kaggle_model/run_state.hpp"
#include "kaggle_model/start_flow.hpp"

namespace trovik::kaggle_model {

util::Result<KaggleModelConfig> ensure_own_model_ready(platform::App* app, const std::function<bool()>& cancelled,
                                                       const std::function<void(const std::string&)>& progress,
                                                       const GateWait& wait) {
  using Clock = std::chrono::steady_clock;
  KaggleModelConfig config = load_kaggle_model_config();
  if (!config.enabled)
    return util::fail("My AI model is turned off in Settings -> My AI model. Switch it on to use it.");
  if (config.kaggle_token.empty())
    return util::fail(
        "Your Kaggle model is not set up. Open Settings -> My AI model, paste your Kaggle token and press Start.");
  if (probe_model_server(config.last_url, config.access_key)) return config;
  if (!config.auto_start)
    return util::fail("Your Kaggle model is asleep and auto-start is off. Press Start in Settings -> My AI model.");

  progress("Your Kaggle model is asleep - starting it (first start takes about 8-10 minutes)\u2026");
  if (auto started = start_model_server(app); !started) return util::fail(started.error().message);
  auto start = Clock::now();
  auto last_progress = start;
  for (;;) {
    if (cancelled && cancelled()) return util::fail("Stopped.", util::ErrorKind::Cancelled);
    if (wait.sleep)
      wait.sleep(wait.pass);
    else
      std::this_thread::sleep_for(wait.pass);
    auto snapshot = research_run_snapshot();
    const std::string& state = snapshot.state;
    auto now = Clock::now();
    if (state == "off" && now - start > std::chrono::seconds(30)) return util::fail("The model did not start.");
    if (state == "ready") return load_kaggle_model_config();
    if (state == "error") return util::fail(snapshot.message);
    if (now - last_progress > std::chrono::seconds(20)) {
      const auto& log = snapshot.log;
      auto secs = std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
      progress("Still starting (" + std::to_string(secs) + "s): " +
               (log.empty() ? std::string() : log.back()));
      last_progress = now;
    }
    if (now - start > std::chrono::seconds(2'400)) return util::fail("Gave up waiting for the model to start.");
  }
}

std::string own_model_label(const KaggleModelConfig& config) {
  const auto& preset = find_model_preset(config.preset);
  std::string name(preset.model.substr(preset.model.rfind('/') + 1));
  while (name.ends_with("-GGUF")) name.resize(name.size() - 5);
  return name + " (" + std::string(preset.name) + ")";
}

}  // namespace trovik::kaggle_model

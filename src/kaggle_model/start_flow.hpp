#pragma once
// Starting the user's model server on the notebook service and following it
// until it answers.
#include <chrono>
#include <functional>

#include "kaggle_model/kaggle_model_config.hpp"
#include "util/error.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::kaggle_model {

struct StartPacing {
  std::chrono::milliseconds first_poll{3'000}, later_polls{6'000}, probe_retry{3'000};
  std::chrono::seconds give_up{2'400};
  std::function<void(std::chrono::milliseconds)> sleep;  // the real sleep when empty
};

// The entry of research_start and of the gate's auto-start: checks the
// settings, switches the state to "starting" (one start at a time) and
// spawns the start task; returns once it is spawned.
util::Result<void> start_model_server(platform::App* app);
// The start flow itself, on a copy of the settings.
util::Result<void> run_model_server_start(platform::App* app, const KaggleModelConfig& config,
                                          const StartPacing& pacing = {});

}  // namespace trovik::kaggle_model

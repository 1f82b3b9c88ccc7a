#pragma once
// The one gate before every use of the own model: switched on, set up, and
// its server answering (started and waited for when it sleeps).
#include <chrono>
#include <functional>
#include <string>

#include "kaggle_model/kaggle_model_config.hpp"
#include "util/error.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::kaggle_model {

struct GateWait {
  std::chrono::milliseconds pass{2'000};
  std::function<void(std::chrono::milliseconds)> sleep;  // the real sleep when empty
};

// The fresh settings addressing the ready server, or the sentence why not.
util::Result<KaggleModelConfig> ensure_own_model_ready(platform::App* app, const std::function<bool()>& cancelled,
                                                       const std::function<void(const std::string&)>& progress,
                                                       const GateWait& wait = {});

// "{repository name without -GGUF} ({preset})".
std::string own_model_label(const KaggleModelConfig& config);

}  // namespace trovik::kaggle_model

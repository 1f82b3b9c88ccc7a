#pragma once
// The own model's server side (start-up and streamed answers) is provided by
// the own-model module, which fills this slot at start-up.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kaggle_model/kaggle_model_config.hpp"

namespace trovik::kaggle_model {

struct OwnModelRunner {
  // Throws CommandError with the sentence when the model cannot be made ready.
  std::function<KaggleModelConfig(const std::function<void(const std::string&)>& status)> ensure_ready;
  // The complete answer; throws CommandError with the failure sentence.
  std::function<std::string(const KaggleModelConfig&, const std::vector<nlohmann::ordered_json>&)> answer;
};

void set_own_model_runner(OwnModelRunner runner);
// Empty functions until the own-model module has registered.
OwnModelRunner own_model_runner();

}  // namespace trovik::kaggle_model

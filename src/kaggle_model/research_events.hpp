#pragma once
// What the own model's pages hear: the run's progress, the settings after a
// change, and the pieces of a streamed answer.
#include <string>

#include "dispatch/events.hpp"
#include "kaggle_model/kaggle_model_config.hpp"
#include "kaggle_model/run_state.hpp"

namespace trovik::kaggle_model {

// One piece of a streamed answer, or a status line, for the chat `id`.
struct ResearchDelta {
  std::string id;
  std::string kind;
  std::string text;
};
const dispatch::Fields<ResearchDelta>& record_fields(const ResearchDelta*);

inline const dispatch::Event<ResearchProgress> kResearchProgress{"research-progress"};
inline const dispatch::Event<KaggleModelConfig> kResearchConfig{"research-config"};
inline const dispatch::Event<ResearchDelta> kResearchDelta{"research-delta"};

}  // namespace trovik::kaggle_model

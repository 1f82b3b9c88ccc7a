#pragma once
// The commands behind the "My AI model" view: settings, start, stop,
// status, test, a streamed chat and its cancel.
#include <nlohmann/json.hpp>
#include <string>

namespace trovik::platform {
class App;
}

namespace trovik::kaggle_model {

void register_research_commands();
// Fills the chat command's own-model slot with the gate and the stream.
void fill_own_model_runner(platform::App& app);

// research_test's sentence when the server does not answer, by kernel status.
std::string asleep_sentence(const std::string& kernel_status);

}  // namespace trovik::kaggle_model

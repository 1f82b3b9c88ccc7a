#pragma once
// One model step of a main-window run on the user's own model: readiness,
// the system text and tools cut to its context window, the streamed chat,
// and the answer as the step loop's reply object.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::agent {

// Runs of the main window and their sub-agents, while the own model is the
// chosen chat model.
bool is_main_window_run(const std::string& source);

struct OwnModelStepInput {
  platform::App* app = nullptr;
  std::string system;
  nlohmann::json tools = nlohmann::json::array();  // the offered declarations
  const std::vector<nlohmann::json>* history = nullptr;
  std::string source;
};

util::Result<nlohmann::json> own_model_step(const OwnModelStepInput& in);

// The parts of one answer (exposed for tests).
struct SalvagedCall {
  std::string name, arguments;
};
std::pair<std::string, std::vector<SalvagedCall>> salvage_tool_calls(const std::string& content);
nlohmann::json parse_tool_arguments(const std::string& text);
// The system text without its "UI AUTOMATION" section.
std::string cut_ui_automation(const std::string& system);

}  // namespace trovik::agent

#pragma once
// watch_video: the backend's model watches a public video for the agent.
#include <nlohmann/json.hpp>
#include <string_view>

#include "agent/tool_base/outcome.hpp"

namespace trovik::platform {
class App;
}
namespace trovik::backend {
struct BackendClient;
}

namespace trovik::agent {

ToolOutcome exec_watch_video(platform::App* app, std::string_view source, const backend::BackendClient& backend,
                             const nlohmann::json& args);

}  // namespace trovik::agent

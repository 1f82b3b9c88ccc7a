#pragma once
// What a tool handler is lent by the run that made the call.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace trovik::platform {
class App;
}
namespace trovik::backend {
class BackendClient;
}

namespace trovik::agent {

// Where the last screenshot shown to the model lies on the desktop.
struct ScreenGeometry {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool operator==(const ScreenGeometry&) const = default;
};

// Per-run state that carries over from one tool call to the next.
struct RunToolState {
  std::optional<ScreenGeometry> screen_geometry;
  // Lower-cased process names the user allowed the agent to control.
  std::set<std::string> allowed_apps;
  // The folder the run works in: its task's project folder, or for a
  // sub-agent the one of the run that started it.
  std::optional<std::string> project_folder{};
  // Folders of the home the user allowed this run to work in.
  std::set<std::string> allowed_folders{};
  // Command texts the user allowed to reach outside the working folders,
  // each for its next run.
  std::multiset<std::string> outside_permits{};
  // Command texts the boundary stopped, with the reason a second try asks with.
  std::map<std::string, std::string> stopped_commands{};
  // The first command result has said that no boundary contains commands here.
  bool told_no_boundary = false;
};

struct ToolContext {
  platform::App* app = nullptr;
  const backend::BackendClient* backend = nullptr;
  std::string source;
  RunToolState* run = nullptr;
};

}  // namespace trovik::agent

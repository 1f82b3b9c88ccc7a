#pragma once
// "/live" tasks and voice requests go to live mode, which the live module
// plugs in here at start-up.
#include <functional>
#include <optional>
#include <string>

#include "agent/drive/task_runner.hpp"

namespace trovik::agent {

using LiveSessionRunner = std::function<RunResult(platform::App* app, const backend::BackendClient& backend,
                                                  const std::string& task, const std::string& source, bool voice)>;
void set_live_session_runner(LiveSessionRunner runner);
LiveSessionRunner live_session_runner();

struct LiveRequest {
  std::string task;  // empty when nothing followed the prefix
  bool voice = false;
};
// Nothing for a task that is not for live mode.
std::optional<LiveRequest> live_request(const std::string& task, bool live_arg, bool voice_arg);

}  // namespace trovik::agent

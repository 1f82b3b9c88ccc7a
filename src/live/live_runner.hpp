#pragma once
// The whole life of one live session: registration, the session token, the
// connections with their retry and reconnects, and the tidy-up.
#include <string>

#include "backend/backend_client.hpp"
#include "platform/app.hpp"

namespace trovik::live {

struct LiveResult {
  bool error = false;
  std::string text;
};

LiveResult run_live_session(platform::App* app, const backend::BackendClient& backend, const std::string& task,
                            const std::string& source, bool voice);

// Routes the agent's "/live" runs here.
void register_live_mode();

}  // namespace trovik::live

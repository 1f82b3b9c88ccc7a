#pragma once
// A signed-in app of the test's own, with the agent API on, and a desktop task
// sent to it over a raw loopback connection.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "agent_api/agent_api_config.hpp"
#include "backend/backend_client.hpp"
#include "dispatch/app_state.hpp"
#include "platform/app.hpp"
#include "socket_client.hpp"

namespace trovik::testing {

// A fresh config, home and temporary folder under `tmpl` (a mkdtemp pattern).
inline std::filesystem::path private_home(std::string tmpl) {
  std::filesystem::path root = ::mkdtemp(tmpl.data());
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  setenv("HOME", root.c_str(), 1);
  setenv("TMPDIR", root.c_str(), 1);
  return root;
}

inline std::unique_ptr<platform::App> signed_in_app(const std::string& backend_url) {
  auto state = std::make_shared<AppState>();
  state->backend = std::make_shared<backend::BackendClient>(backend::open_backend_client(backend_url, {}));
  state->backend->session_token.set(std::string("tok"));
  platform::Builder builder;
  builder.manage(state);
  return builder.build(platform::Context{}, {});
}

// Turns the agent API and its desktop task on, sends `task` as one
// `zuvavez_task` call and answers the open connection.
inline int send_desktop_task(std::uint16_t port, const std::string& task) {
  auto cfg = agent_api::update_agent_api_config([](agent_api::AgentApiConfig& c) { c.enabled = c.allow_zuvavez = true; })
                 .value();
  std::string body = nlohmann::json{{"id", 1},
                                    {"method", "tools/call"},
                                    {"params", {{"name", "zuvavez_task"}, {"arguments", {{"task", task}}}}}}
                         .dump();
  int fd = connect_to(port);
  send_text(fd, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:1\r\nAuthorization: Bearer " + cfg.token +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  return fd;
}

}  // namespace trovik::testing

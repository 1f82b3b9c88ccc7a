#pragma once
// An application with no windows, and calls to it as a page would make them.
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "session.hpp"

namespace trovik::testing {

// Built on the process's own X server and bus; "main" may call the given commands.
inline std::unique_ptr<platform::App> app_with(std::unique_ptr<platform::Plugin> plugin,
                                               const std::vector<std::string>& granted,
                                               platform::Context context = {}) {
  own_display();
  own_session_bus();
  context.permissions.windows = {"main"};
  for (auto& c : granted) context.permissions.commands.insert(c);
  platform::Builder builder;
  if (plugin) builder.plugin(std::move(plugin));
  return builder.build(std::move(context), {});
}

// Sends `command` from the page of "main" through the app's routing and
// returns the answer, {"ok": ...} or {"err": ...}; null when none came.
inline nlohmann::json call_from_page(platform::App& app, const std::string& command, nlohmann::json payload) {
  auto reply = std::make_shared<std::optional<std::string>>();
  platform::InvokeCall call;
  call.command = command;
  call.payload = std::move(payload);
  call.window_label = "main";
  call.responder = std::make_shared<platform::Responder>([reply](std::string text) { *reply = std::move(text); });
  app.handle_call(call);
  call.responder.reset();  // a plugin that keeps none must have answered
  pump_until([&] { return reply->has_value(); });
  return reply->has_value() ? nlohmann::json::parse(**reply) : nlohmann::json();
}

}  // namespace trovik::testing

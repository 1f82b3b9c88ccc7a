#pragma once
// Desktop notifications through the session bus's notification service
// (org.freedesktop.Notifications).
#include <functional>
#include <memory>
#include <string>

#include "platform/app.hpp"

namespace trovik::platform {

std::unique_ptr<Plugin> notification_plugin();

// Shows a notification from any thread and returns at once. `done` gets ""
// once the service has taken it, else the error text, on a worker thread;
// without `done` an error goes to standard error.
void notify(App& app, const std::string& title, const std::string& body,
            std::function<void(const std::string& error)> done = {});

}  // namespace trovik::platform

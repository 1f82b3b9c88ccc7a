/*
 * Sends desktop notifications over D-Bus for the page and for native callers. Both routes, the
 * plugin's handle() and notify(), build a complete Message on the caller's thread and pass a copy
 * to a worker, where send() blocks until the service replies or the call fails. An empty string
 * from send() means success, and each route turns it into its own kind of answer: a resolved or
 * rejected call, or a `done` callback.
 */
#include "platform/plugins/notification.hpp"

#include <gio/gio.h>

#include <stdexcept>

#include "runtime/runtime.hpp"
#include "util/log.hpp"
#include "util/blocking_call.hpp"

namespace trovik::platform {
namespace {

using nlohmann::json;

struct Message {
  std::string app_name;
  std::string title;
  std::string body;
  std::string icon;  // an icon name or file path, "" for the application's
};

// Blocks for the service's answer; "" when it took the notification.
std::string send(const Message& m) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GVariant* reply = nullptr;
  if (bus) {
    GVariantBuilder actions, hints;
    // Both builders stay empty, and g_variant_new consumes them in the Notify arguments, so they
    // need no clearing. They are initialised only when there is a bus, since nothing else would
    // release them.
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    util::note_blocking_call("d-bus call", "notification");
    reply = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                        "org.freedesktop.Notifications", "Notify",
                                        g_variant_new("(susssasa{sv}i)", m.app_name.c_str(), 0u, m.icon.c_str(),
                                                      m.title.c_str(), m.body.c_str(), &actions, &hints, -1),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    g_object_unref(bus);
  }
  if (reply) {
    g_variant_unref(reply);
    return "";
  }
  // Without a reply, either the bus lookup or the call has failed. Stripping removes GLib's
  // remote-error prefix, so the caller sees just the message.
  g_dbus_error_strip_remote_error(error);
  std::string text = error ? error->message : "the notification service did not answer";
  g_clear_error(&error);
  return text;
}

std::string app_name(App& app) {
  return app.context().product_name.empty() ? app.context().identifier : app.context().product_name;
}

// The page sends {options: {title, body, icon}} or the fields themselves;
// a plain text is the title.
Message from_page(App& app, const json& payload) {
  // So "Hi", {"options": "Hi"} and {"title": "Hi"} all give the title "Hi" with an empty body and
  // icon.
  json options = payload.is_object() && payload.contains("options") ? payload["options"] : payload;
  if (options.is_string()) options = json{{"title", options}};
  auto text = [&](const char* key, bool required) {
    if (options.is_object() && options.contains(key) && options[key].is_string())
      return options[key].get<std::string>();
    // A value that isn't a string counts as missing: {"title": 5} throws, while {"title": "Hi",
    // "body": 5} gives an empty body. An empty title passes.
    if (required) throw std::runtime_error(std::string("missing text `") + key + "`");
    return std::string();
  };
  return {app_name(app), text("title", true), text("body", false), text("icon", false)};
}

class NotificationPlugin final : public Plugin {
 public:
  std::string name() const override { return "notification"; }

  bool handle(App& app, const std::string& command, InvokeCall& call) override {
    if (command == "notify" || command == "show") {
      try {
        auto message = from_page(app, call.payload);
        // The job owns copies of the message and the responder, because it can still be running
        // after handle() has returned.
        runtime::spawn_blocking([message, responder = call.responder] {
          auto error = send(message);
          if (error.empty())
            responder->resolve(nullptr);
          else
            responder->reject(error);
        });
      } catch (const std::exception& e) {
        call.responder->reject(std::string(e.what()));
      }
      return true;
    }
    // The desktop needs no consent to show notifications.
    if (command == "is_permission_granted") {
      call.responder->resolve(true);
      return true;
    }
    if (command == "request_permission" || command == "permission_state") {
      call.responder->resolve("granted");
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> notification_plugin() { return std::make_unique<NotificationPlugin>(); }

void notify(App& app, const std::string& title, const std::string& body,
            std::function<void(const std::string& error)> done) {
  // The name is read from `app` here, so the job needs no reference to it.
  Message message{app_name(app), title, body, ""};
  runtime::spawn_blocking([message, done = std::move(done)] {
    auto error = send(message);
    if (done)
      done(error);
    else if (!error.empty())
      util::log_warn("notification", error);
  });
}

}  // namespace trovik::platform

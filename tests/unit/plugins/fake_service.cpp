/*
 * Runs a D-Bus service on a thread with its own main context, and makes calls that keep the
 * caller's main context turning. The FakeService constructor starts the thread and waits until
 * run() has connected, registered the object and asked for the name, or rethrows what went wrong
 * there. From then on the loop passes calls to the test's method function, which answers, fails or
 * holds them. The destructor stops the loop from inside, and the thread answers what is still held
 * and closes its connection before it ends.
 */
#include "fake_service.hpp"

#include <future>
#include <stdexcept>

#include "session.hpp"

namespace trovik::testing {

GDBusConnection* connect_to_bus() {
  GError* error = nullptr;
  // The message-bus flag makes GIO say Hello to the bus; without it the connection would get no
  // unique name and could not be addressed.
  auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* bus =
      g_dbus_connection_new_for_address_sync(own_session_bus().c_str(), flags, nullptr, nullptr, &error);
  if (!bus) {
    // Copied first, because freeing the error frees its message.
    std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot reach the test bus: " + text);
  }
  return bus;
}

FakeService::FakeService(std::string bus_name, std::string path, std::string xml, Method method, Property property)
    : method_(std::move(method)), property_(std::move(property)) {
  std::promise<void> ready;
  auto started = ready.get_future();
  thread_ = std::thread([&, bus_name, path, xml] {
    context_ = g_main_context_new();
    // Must come before run(): GIO delivers an object's calls to the context that is the thread's
    // default when the object is registered. Otherwise they would go to the global context, which
    // this loop does not run.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    try {
      run(bus_name, path, xml);
    } catch (...) {
      // Hands the failure to the constructor; the loop never starts in that case.
      ready.set_exception(std::current_exception());
      return;
    }
    // Calls that arrive before the loop runs wait in the context.
    ready.set_value();
    g_main_loop_run(loop_);
    answer_held();
    // Closing gives the name up, so the next test sees the service gone.
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  });
  try {
    started.get();
  } catch (...) {
    // A throwing constructor skips the destructor, and destroying a thread that is still joinable
    // would terminate the program.
    thread_.join();
    throw;
  }
}

FakeService::~FakeService() {
  // Quitting from the loop's own thread is the one way that cannot race its start.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_, nullptr);
  // The context takes its own reference, so ours can be dropped at once.
  g_source_attach(quit, context_);
  g_source_unref(quit);
  // The thread uses the loop and context until it ends, so they are released only after the join.
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void FakeService::answer_held() {
  // Returning a value also consumes the invocation, so each must be answered exactly once;
  // clearing the list sees to that.
  for (GDBusMethodInvocation* call : held_) g_dbus_method_invocation_return_value(call, g_variant_new("()"));
  held_.clear();
}

void FakeService::run(std::string bus_name, std::string path, std::string xml) {
  GDBusConnection* bus = bus_ = connect_to_bus();
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
  if (!node) throw std::runtime_error(std::string("bad interface description: ") + error->message);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* args,
         GDBusMethodInvocation* invocation, gpointer self) {
        // The callbacks are plain function pointers and capture nothing; the service comes in as
        // the user data given at registration.
        auto* service = static_cast<FakeService*>(self);
        std::string error;
        GVariant* reply = service->method_(sender ? sender : "", method, args, error);
        if (reply) {
          g_dbus_method_invocation_return_value(invocation, reply);
          // Comes after the new reply, so held callers are released by a call that was answered
          // before them. A call that returns an error releases none.
          service->answer_held();
        } else if (error.empty()) {
          service->held_.push_back(invocation);
        } else {
          // GIO puts this error name in front of the text in the message the caller reads.
          g_dbus_method_invocation_return_dbus_error(invocation, "org.example.Fake.Error", error.c_str());
        }
      },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
         gpointer self) -> GVariant* {
        auto& property = static_cast<FakeService*>(self)->property_;
        GVariant* value = property ? property(name) : nullptr;
        // GIO expects a getter that returns nullptr to have set the error.
        if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return value;
      },
      nullptr,
      {}};
  if (!g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &vtable, this, nullptr, &error))
    throw std::runtime_error(std::string("cannot serve the object: ") + error->message);
  g_dbus_node_info_unref(node);
  // The name is requested after the object is registered, so whoever sees the name appear also
  // finds the object there.
  GVariant* owned =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", bus_name.c_str(), 4u /* do not queue */),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!owned) throw std::runtime_error(std::string("cannot own the name: ") + error->message);
  g_variant_unref(owned);
}

GVariant* call_pumping(GDBusConnection* bus, const char* dest, const char* path, const char* iface, const char* method,
                       GVariant* args, std::string* error) {
  // Lives on this function's stack while the callback holds a pointer to it. The call gives up
  // after 5000 ms and the pump only after 6 s, so even a timeout is reported while `result`
  // exists; the pump's limit has to stay the longer one.
  struct Result {
    bool done = false;
    GVariant* value = nullptr;
    std::string error;
  } result;
  g_dbus_connection_call(
      bus, dest, path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<Result*>(data);
        GError* e = nullptr;
        r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &e);
        if (e) {
          r->error = e->message;
          g_error_free(e);
        }
        r->done = true;
      },
      &result);
  pump_until([&] { return result.done; }, std::chrono::seconds(6));
  if (error) *error = result.error;
  return result.value;
}

}  // namespace trovik::testing

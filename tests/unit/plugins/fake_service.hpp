#pragma once
// A D-Bus service of the test's own on the private session bus, answering on
// a thread of its own so the code under test can call it from the GUI thread.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace trovik::testing {

class FakeService {
 public:
  // Returns the reply tuple, or nullptr with `error` set to the error's text.
  // nullptr and no error holds the call: it gets an empty reply after the
  // next call that is answered.
  using Method = std::function<GVariant*(const std::string& sender, const std::string& method, GVariant* args,
                                         std::string& error)>;
  using Property = std::function<GVariant*(const std::string& name)>;  // nullptr: no such property

  // `xml` describes the one interface served at `path` under `bus_name`.
  FakeService(std::string bus_name, std::string path, std::string xml, Method method, Property property = {});
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

 private:
  void run(std::string bus_name, std::string path, std::string xml);
  void answer_held();

  Method method_;
  Property property_;
  std::vector<GDBusMethodInvocation*> held_;  // the service's thread only
  GDBusConnection* bus_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

// Calls a method on the bus from the GUI thread, running the main context
// meanwhile (the callee may be served by it); nullptr with `error` on failure.
GVariant* call_pumping(GDBusConnection* bus, const char* dest, const char* path, const char* iface, const char* method,
                       GVariant* args, std::string* error = nullptr);

// A new connection to the private bus, dispatching on the calling thread's context.
GDBusConnection* connect_to_bus();

}  // namespace trovik::testing

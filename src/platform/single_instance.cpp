/*
 * Uses GApplication to keep one running instance per bus name. init registers the name: the first
 * process becomes the primary, and its on_command_line passes the arguments and working folder it
 * receives to the callback. A later process finds itself remote, hands over through
 * g_application_run and exits inside init, so its startup goes no further.
 */
#include "platform/single_instance.hpp"

#include "util/log.hpp"

#include <gio/gio.h>

#include <cstdlib>

namespace trovik::platform {
namespace {

class SingleInstance : public Plugin {
 public:
  SingleInstance(std::string bus_name, SecondLaunch callback)
      : bus_name_(std::move(bus_name)), callback_(std::move(callback)) {}
  ~SingleInstance() override {
    if (gapp_) g_object_unref(gapp_);
  }

  std::string name() const override { return "single-instance"; }
  bool handle(App&, const std::string&, InvokeCall&) override { return false; }

  void init(App& app) override {
    app_ = &app;
    gapp_ = g_application_new(bus_name_.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    // Connected before registering, so the handler is in place by the time another launch can
    // reach this process.
    g_signal_connect(gapp_, "command-line", G_CALLBACK(on_command_line), this);
    GError* error = nullptr;
    if (!g_application_register(gapp_, nullptr, &error)) {
      // Without a session bus every launch runs on its own.
      util::log_warn("single-instance", error ? error->message : "could not register");
      if (error) g_error_free(error);
      return;
    }
    if (!g_application_get_is_remote(gapp_)) return;
    char* argv[] = {const_cast<char*>("trovik-desktop"), nullptr};
    int status = g_application_run(gapp_, 1, argv);  // forwards to the running instance
    std::exit(status);
  }

 private:
  static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
    auto* self = static_cast<SingleInstance*>(data);
    int argc = 0;
    char** argv = g_application_command_line_get_arguments(line, &argc);
    // Copied before the array is freed. The first element is the program name, not an argument.
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const char* cwd = g_application_command_line_get_cwd(line);
    self->callback_(*self->app_, std::move(args), cwd ? cwd : "");
    // This value becomes the exit status of the launch that was handed over.
    return 0;
  }

  std::string bus_name_;
  SecondLaunch callback_;
  App* app_ = nullptr;
  GApplication* gapp_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(std::string bus_name, SecondLaunch on_second_launch) {
  return std::make_unique<SingleInstance>(std::move(bus_name), std::move(on_second_launch));
}

}  // namespace trovik::platform

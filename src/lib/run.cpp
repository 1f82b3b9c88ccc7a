#include "lib/run.hpp"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "agent/run_registry.hpp"
#include "backend/backend_client.hpp"
#include "context/app_context.hpp"
#include "dispatch/app_state.hpp"
#include "dispatch/dispatch.hpp"
#include "dispatch/lifecycle.hpp"
#include "lib/commands.hpp"
#include "lib/setup.hpp"
#include "lib/startup.hpp"
#include "lib/window_events.hpp"
#include "meeting/meeting_control.hpp"
#include "platform/app.hpp"
#include "platform/plugins/dialog.hpp"
#include "platform/plugins/global_shortcut.hpp"
#include "platform/plugins/notification.hpp"
#include "platform/plugins/opener_plugin.hpp"
#include "platform/plugins/process.hpp"
#include "platform/plugins/resources.hpp"
#include "platform/plugins/updater.hpp"
#include "platform/single_instance.hpp"
#include "platform/window.hpp"
#include "prefs/window_prefs.hpp"
#include "runtime/runtime.hpp"
#include "store/store.hpp"
#include "terminal/pty_spawn.hpp"
#include "terminal/pty_state.hpp"
#include "util/log.hpp"
#include "util/spawn.hpp"

namespace trovik {
namespace {

constexpr const char* kBusName = "com.calvex.trovik.instance";
// Tests drive their own instance and never hand over to a running one.
constexpr const char* kAutomationBusName = "com.calvex.trovik.automation";

void focus_main_window(platform::App& app, std::vector<std::string>, std::string) {
  platform::Window* main = app.window("main");
  if (!main) return;
  main->unminimize();
  main->show();
  main->set_focus();
}

// A write to a pipe whose reader has gone (a job that closed its input)
// must fail with EPIPE, not end the app. A handler rather than SIG_IGN:
// dispositions set to a handler return to the default in every exec'd
// child, whoever starts it.
void ignore_broken_pipes() {
  struct sigaction sa {};
  sa.sa_handler = [](int) {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGPIPE, &sa, nullptr);
}

// Work still running this long after the exit steps is left behind.
constexpr std::chrono::seconds kQuitPatience{2};

// What threads wait on (transfers, children, agent runs) ends first, so that
// the exit steps and the runtime's join find every thread on its way out.
void quit(platform::App& app) {
  runtime::begin_quit();
  util::end_app_children();
  agent::cancel_all_runs();
  meeting::end_capture_at_quit();
  lifecycle::run_exit_steps();
  if (runtime::shut_down(kQuitPatience)) return;
  util::log_warn("quit", "work still running after the exit steps; leaving without it");
  std::fflush(nullptr);
  std::_Exit(app.exit_status());  // unwinding would free what that work uses
}

[[noreturn]] void fatal(const std::string& message) {
  util::log_line(message);
  std::_Exit(101);
}

}  // namespace

int run(int argc, char** argv) {
  ignore_broken_pipes();
  // What the app keeps about the user is the user's alone.
  store::make_app_folders();
  platform::Options options;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  // The bench's launches time the user's build, which has no automation checks.
  if (const char* checks = std::getenv("TROVIK_AUTOMATION_CHECKS"); checks && std::strcmp(checks, "off") == 0)
    options.automation_checks = false;
  // Tests and automation runs fail a call whose answer departs from its
  // record; the user's program answers it and logs the drift.
  dispatch::fail_calls_on_answer_drift(options.automation);

  // A restarted program first lets the one it replaces finish, so it does
  // not hand itself over to it as a second instance.
  platform::wait_for_restarted_parent();

  platform::Builder builder;
  builder.plugin(platform::single_instance_plugin(options.automation ? kAutomationBusName : kBusName,
                                                  focus_main_window));
  builder.plugin(platform::opener_plugin());
  builder.plugin(platform::global_shortcut_plugin());
  builder.plugin(platform::notification_plugin());
  builder.plugin(platform::dialog_plugin());
  builder.plugin(platform::updater_plugin());
  builder.plugin(platform::process_plugin());
  builder.plugin(platform::resources_plugin());

  auto prefs = load_window_prefs();
  auto state = std::make_shared<AppState>();
  try {
    state->backend = std::make_shared<backend::BackendClient>(backend::new_backend_client());
  } catch (const std::exception& e) {
    fatal(e.what());
  }
  state->ai_active.set(prefs.ocella_on);
  builder.manage(state);
  auto terminals = std::make_shared<PtyState>();
  builder.manage(terminals);
  // The terminals' threads send events through the app: stopped before it goes.
  lifecycle::add_exit_step([weak = std::weak_ptr<PtyState>(terminals)] {
    if (auto terminals = weak.lock()) terminal::stop_all_sessions(*terminals);
  });

  register_all_commands();
  builder.invoke_handler(dispatch::dispatch_command);
  builder.setup([](platform::App& app) {
    try {
      setup_app(app);
    } catch (const std::exception& e) {
      fatal(std::string("Failed to setup app: ") + e.what());
    }
  });
  builder.on_window_event(handle_window_event);
  builder.on_exit(quit);

  auto built = startup::build_context(startup::start_and_join, context::generate_context);
  if (auto* message = std::get_if<std::string>(&built)) fatal(*message);

  std::unique_ptr<platform::App> app;
  try {
    app = builder.build(std::move(std::get<platform::Context>(built)), options);
  } catch (const std::exception& e) {
    fatal(std::string("error while building ") + context::kProductName + ": " + e.what());
  }
  return app->run();
}

}  // namespace trovik

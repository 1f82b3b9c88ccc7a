#include "lib/run.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

#include "backend/app_state.hpp"
#include "context/app_context.hpp"
#include "lib/commands.hpp"
#include "lib/dispatch.hpp"
#include "lib/lifecycle.hpp"
#include "lib/startup.hpp"
#include "lib/window_events.hpp"
#include "platform/app.hpp"
#include "platform/single_instance.hpp"
#include "platform/window.hpp"
#include "terminal/pty_state.hpp"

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

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

int run(int argc, char** argv) {
  platform::Options options;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;

  platform::Builder builder;
  builder.plugin(platform::single_instance_plugin(options.automation ? kAutomationBusName : kBusName,
                                                  focus_main_window));

  auto state = std::make_shared<AppState>();
  builder.manage(state);
  builder.manage(std::make_shared<PtyState>());

  register_all_commands();
  builder.invoke_handler(dispatch::dispatch_command);
  builder.on_window_event(handle_window_event);
  builder.on_exit([](platform::App&) { lifecycle::run_exit_steps(); });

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

/*
 * Carries window operations to the GUI thread by label, without holding a window pointer
 * meanwhile.
 */
#include "dispatch/gui.hpp"

#include "runtime/runtime.hpp"

namespace trovik {

void on_window(platform::App& app, const std::string& label, std::function<void(platform::Window&)> op) {
  auto run = [&app, label, op = std::move(op)] {
    // Looked up when the operation runs, since the window may have gone while it was queued.
    if (platform::Window* w = app.window(label)) op(*w);
  };
  if (runtime::is_gui_thread())
    run();
  else
    runtime::on_gui(std::move(run), "a window operation");
}

void reveal_main_window(platform::App& app) {
  on_window(app, "main", [](platform::Window& w) {
    w.unminimize();
    w.show();
    w.set_focus();
  });
}

}  // namespace trovik

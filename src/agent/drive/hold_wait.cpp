#include "agent/drive/hold_wait.hpp"

#include <set>

#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "input/input_hold.hpp"

namespace trovik::agent {

namespace {

// Counts the run among the waiters while it waits, so browser runs give way.
struct Waiting {
  explicit Waiting(bool counted) : counted_(counted) {
    if (counted_) input::add_hold_waiter();
  }
  ~Waiting() {
    if (counted_) input::remove_hold_waiter();
  }
  bool counted_;
};

}  // namespace

bool drives_screen(const std::string& tool) {
  static const std::set<std::string> tools = {"click",    "double_click",  "type_text",    "press_key", "scroll",
                                              "set_value", "click_element", "focus_window", "open_url",  "open_app"};
  return tools.count(tool) != 0;
}

util::Result<> wait_for_input_hold(platform::App* app, const std::string& source, const HoldWaitClock& clock) {
  if (input::try_acquire_input(source, is_run_active)) return {};
  Waiting waiting(source.rfind("browser:", 0) != 0);
  const auto start = clock.now();
  bool told = false;
  for (;;) {
    if (input::try_acquire_input(source, is_run_active)) return {};
    // Looked at, not taken: the loop's next check still ends the run.
    if (is_cancelled(source)) return util::fail("Stopped.", util::ErrorKind::Cancelled);
    if (clock.now() - start >= std::chrono::seconds(90))
      return util::fail(
          "Another task kept the mouse and keyboard busy, so this screen action was not performed. Do the parts that "
          "need no mouse or keyboard (files, commands, web), then try this step again.");
    if (!told) {
      told = true;
      emit_progress(app, source, "thinking",
                    "Waiting for " + input::input_holder_label(input::input_holder().value_or("")) +
                        " to finish with the mouse and keyboard\u2026");
    }
    clock.sleep(std::chrono::milliseconds(120));
  }
}

}  // namespace trovik::agent

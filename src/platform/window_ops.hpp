#pragma once
// Questions and requests to a window, from any thread, answered on the GUI thread.
#include <optional>
#include <string>
#include <type_traits>

#include "platform/app.hpp"
#include "platform/window.hpp"
#include "runtime/runtime.hpp"

namespace trovik::platform {

// f(Window&)'s result, or none when there is no such window.
template <class F>
auto ask_window(App& app, const std::string& label, F&& f) {
  using R = std::invoke_result_t<F&, Window&>;
  if constexpr (std::is_void_v<R>) {
    bool found = false;
    runtime::on_gui_wait([&] {
      if (auto* w = app.window(label)) {
        f(*w);
        found = true;
      }
    }, "a window operation");
    return found;
  } else {
    std::optional<R> out;
    runtime::on_gui_wait([&] {
      if (auto* w = app.window(label)) out = f(*w);
    }, "a window operation");
    return out;
  }
}

}  // namespace trovik::platform

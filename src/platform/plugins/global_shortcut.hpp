#pragma once
// System-wide hotkeys: X11 key grabs on the root window.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace trovik::platform {

enum Modifier : unsigned { kControl = 1, kShift = 2, kAlt = 4, kSuper = 8 };

struct Hotkey {
  unsigned modifiers = 0;
  std::string key;  // X keysym name: "a".."z", "backslash", "space", "Return", "Up", ...
  bool operator==(const Hotkey&) const = default;
};

enum class KeyState { Pressed, Released };
using HotkeyHandler = std::function<void(KeyState)>;

class GlobalShortcuts : public Plugin {
 public:
  // Grabs the hotkey (with every lock-key variant) and calls `handler` on the
  // GUI thread for each press and release. Returns the error text, empty on
  // success (a combination another client holds is refused). Any thread.
  virtual std::string register_hotkey(const Hotkey& hotkey, HotkeyHandler handler) = 0;
  virtual std::string unregister_hotkey(const Hotkey& hotkey) = 0;
  virtual bool is_registered(const Hotkey& hotkey) = 0;
};

// A page's accelerator text ("CommandOrControl+Shift+K") as a hotkey; on
// failure `error` says why.
std::optional<Hotkey> parse_accelerator(std::string_view text, std::string& error);

std::unique_ptr<GlobalShortcuts> global_shortcut_plugin();
// The plugin added to the app, or nullptr.
GlobalShortcuts* global_shortcuts(App& app);

}  // namespace trovik::platform

#pragma once
// The built-in global shortcut table, its parser and the registration status.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/record.hpp"
#include "platform/plugins/global_shortcut.hpp"

namespace trovik::shortcuts {

struct ShortcutDef {
  const char* id;
  const char* label;
  const char* windows;
  const char* macos;
  const char* linux_combo;
};

const std::vector<ShortcutDef>& table();

std::string default_shortcut_combo(const std::string& id);
std::string shortcut_display(const std::string& combo);
std::string navari_shortcut_display();
unsigned parse_modifier_name(const std::string& combo);
std::optional<platform::Hotkey> parse_shortcut(const std::string& id);

// One row of the table with the outcome of its registration.
struct ShortcutEntry {
  std::string id;
  std::string label;
  std::string combo;
  std::string display;
  bool available = true;
  std::optional<std::string> error;
};
const dispatch::Fields<ShortcutEntry>& record_fields(const ShortcutEntry*);

// nullopt: registered; else the error text.
void record_shortcut_status(const std::string& id, std::optional<std::string> error);
// The ShortcutEntry list, in table order.
std::vector<ShortcutEntry> shortcuts_list();

void register_shortcut_commands();

}  // namespace trovik::shortcuts

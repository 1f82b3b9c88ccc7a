#include "shortcuts/shortcuts.hpp"

#include <map>
#include <mutex>

#include "dispatch/typed_command.hpp"

namespace trovik::shortcuts {
namespace {

std::mutex status_lock;
std::map<std::string, std::optional<std::string>> status;

}  // namespace

const std::vector<ShortcutDef>& table() {
  static const std::vector<ShortcutDef> rows = {
      {"ask", "Nolari Ocella: ask at cursor (anywhere)", "Ctrl+Shift+Space", "Cmd+Shift+Space", "Ctrl+Shift+Space"},
      {"ocella", "Turn Nolari Ocella on or off", "Ctrl+Shift+Q", "Ctrl+Alt+Q", "Ctrl+Shift+Q"},
      {"capture", "Screenshot & analyze (in a call: solve what's on screen)", "Ctrl+Shift+S", "Ctrl+Alt+S",
       "Ctrl+Shift+S"},
      {"suggest", "Nolari Navari: what should I say?", "Ctrl+Shift+Enter", "Ctrl+Alt+Enter", "Ctrl+Shift+Enter"},
      {"navari", "Show / hide the Navari bar", "Ctrl+Shift+\\", "Ctrl+Alt+\\", "Ctrl+Shift+\\"},
      {"scrivo", "Nolari Scrivo: check the text you are writing", "Ctrl+Alt+G", "Ctrl+Alt+G", "Ctrl+Alt+G"},
      {"move", "Move the Navari bar (while it is shown)", "Ctrl+Alt+Arrows", "Ctrl+Alt+Arrows",
       "Ctrl+Alt+Shift+Arrows"},
  };
  return rows;
}

std::string default_shortcut_combo(const std::string& id) {
  for (const auto& row : table())
    if (id == row.id) return row.linux_combo;
  return table().front().linux_combo;
}

std::string shortcut_display(const std::string& combo) {
  std::string out;
  const std::string arrows = "Arrows";
  for (size_t i = 0; i < combo.size();) {
    if (combo.compare(i, arrows.size(), arrows) == 0) {
      out += "Arrow keys";
      i += arrows.size();
    } else {
      out += combo[i++];
    }
  }
  return out;
}

std::string navari_shortcut_display() { return shortcut_display(default_shortcut_combo("navari")); }

unsigned parse_modifier_name(const std::string& combo) {
  unsigned mods = 0;
  size_t start = 0;
  while (true) {
    auto plus = combo.find('+', start);
    auto piece = combo.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (piece == "Ctrl") mods |= platform::kControl;
    if (piece == "Shift") mods |= platform::kShift;
    if (piece == "Alt") mods |= platform::kAlt;
    if (piece == "Cmd") mods |= platform::kSuper;
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return mods;
}

std::optional<platform::Hotkey> parse_shortcut(const std::string& id) {
  std::string combo = default_shortcut_combo(id);
  auto plus = combo.rfind('+');
  std::string key = plus == std::string::npos ? combo : combo.substr(plus + 1);
  std::string keysym;
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z')
    keysym = std::string(1, static_cast<char>(key[0] - 'A' + 'a'));
  else if (key == "\\")
    keysym = "backslash";
  else if (key == "Space")
    keysym = "space";
  else if (key == "Enter")
    keysym = "Return";
  else
    return std::nullopt;
  return platform::Hotkey{parse_modifier_name(combo), keysym};
}

void record_shortcut_status(const std::string& id, std::optional<std::string> error) {
  std::lock_guard lock(status_lock);
  status[id] = std::move(error);
}

const dispatch::Fields<ShortcutEntry>& record_fields(const ShortcutEntry*) {
  using E = ShortcutEntry;
  static const dispatch::Fields<E> fields{"ShortcutEntry",
                                          {{"id", &E::id},
                                           {"label", &E::label},
                                           {"combo", &E::combo},
                                           {"display", &E::display},
                                           {"available", &E::available},
                                           {"error", &E::error}}};
  return fields;
}

std::vector<ShortcutEntry> shortcuts_list() {
  std::lock_guard lock(status_lock);
  std::vector<ShortcutEntry> list;
  for (const auto& row : table()) {
    auto it = status.find(row.id);
    std::optional<std::string> error = it == status.end() ? std::nullopt : it->second;
    list.push_back({row.id, row.label, row.linux_combo, shortcut_display(row.linux_combo), !error, error});
  }
  return list;
}

void register_shortcut_commands() {
  dispatch::register_commands({dispatch::command("shortcuts_list", dispatch::Thread::Gui, shortcuts_list)});
}

}  // namespace trovik::shortcuts

// The shortcut table, its parser and the status list.
#include <gtest/gtest.h>

#include "shortcuts/shortcuts.hpp"

namespace trovik::shortcuts {
namespace {

using platform::kAlt;
using platform::kControl;
using platform::kShift;
using platform::kSuper;

TEST(Shortcuts, DefaultCombosFallBackToTheFirstRow) {
  // navari is not the first row, so getting its own combo shows the lookup by id.
  EXPECT_EQ(default_shortcut_combo("navari"), "Ctrl+Shift+\\");
  EXPECT_EQ(default_shortcut_combo("nope"), "Ctrl+Shift+Space");
  EXPECT_EQ(default_shortcut_combo("Ask"), "Ctrl+Shift+Space");
}

// Keys are given by name, not by the character shown: the backslash in navari's combo becomes
// "backslash". move has no hotkey, as its Arrows stands for several keys, not one.
TEST(Shortcuts, ParsesTheBuiltInRows) {
  struct Case {
    const char* id;
    std::optional<platform::Hotkey> hotkey;
  } cases[] = {
      {"ask", platform::Hotkey{kControl | kShift, "space"}},
      {"ocella", platform::Hotkey{kControl | kShift, "q"}},
      {"capture", platform::Hotkey{kControl | kShift, "s"}},
      {"suggest", platform::Hotkey{kControl | kShift, "Return"}},
      {"navari", platform::Hotkey{kControl | kShift, "backslash"}},
      {"scrivo", platform::Hotkey{kControl | kAlt, "g"}},
      {"move", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_shortcut(c.id), c.hotkey) << c.id;
}

TEST(Shortcuts, ModifierNamesAreExactAndCaseSensitive) {
  // Modifiers are combined as bits, so Ctrl twice is still kControl, and parts that name no
  // modifier, such as Space or lower-case ctrl, add nothing.
  std::pair<const char*, unsigned> cases[] = {
      {"Ctrl+Shift+Space", kControl | kShift}, {"ctrl+shift+A", 0u}, {"Cmd+Alt+Ctrl", kSuper | kAlt | kControl},
      {"Ctrl+Ctrl+X", kControl},               {"Shift", kShift},    {"", 0u}};
  for (auto [combo, mods] : cases) EXPECT_EQ(parse_modifier_name(combo), mods) << combo;
}

TEST(Shortcuts, DisplayReplacesArrows) {
  EXPECT_EQ(shortcut_display("Ctrl+Alt+Shift+Arrows"), "Ctrl+Alt+Shift+Arrow keys");
  EXPECT_EQ(navari_shortcut_display(), "Ctrl+Shift+\\");
}

TEST(Shortcuts, ListReportsEveryRowInOrderWithItsStatus) {
  // nullopt records a success, a string the reason for a failure. Both calls must come before
  // shortcuts_list, which reports what was recorded.
  record_shortcut_status("ask", std::nullopt);
  record_shortcut_status("ocella", "HotKey already registered");
  auto list = dispatch::records_json(shortcuts_list());
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(list[1].dump(),
            R"({"id":"ocella","label":"Turn Nolari Ocella on or off","combo":"Ctrl+Shift+Q",)"
            R"("display":"Ctrl+Shift+Q","available":false,"error":"HotKey already registered"})");
  // A row without an error still carries the member, as null.
  EXPECT_EQ(list[0]["available"], true);
  EXPECT_TRUE(list[0]["error"].is_null());
  EXPECT_EQ(list[6]["id"], "move");
  EXPECT_EQ(list[6]["display"], "Ctrl+Alt+Shift+Arrow keys");
  // move has no hotkey and no status recorded here, yet it counts as available.
  EXPECT_EQ(list[6]["available"], true);
}

}  // namespace
}  // namespace trovik::shortcuts

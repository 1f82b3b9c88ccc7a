// System-wide hotkeys against a real X server: keys typed through XTEST by a
// second client, grabs held by a third.
#include "platform/plugins/global_shortcut.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "page_call.hpp"
#include "runtime/runtime.hpp"
#include "session.hpp"

// clang-format off
// Last: Xlib's macros (None, Bool, Status ...) would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace trovik::platform {
namespace {

using namespace std::chrono_literals;
using testing::pump_for;
using testing::pump_until;

// Another X client: types through XTEST and holds grabs of its own.
class OtherClient {
 public:
  // A connection of its own makes the X server treat this as a separate client, whose grabs
  // compete with the plugin's.
  OtherClient() : display_(XOpenDisplay(testing::own_display().c_str())) {}
  ~OtherClient() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // Presses the keys in order and releases them in reverse.
  void chord(const std::vector<const char*>& keys) {
    for (auto* k : keys) key(k, true);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) key(*it, false);
    XSync(display_, False);
  }
  void key(const char* name, bool down) {
    // XTEST sends key codes, not characters, so the modifiers in force are those held down by
    // earlier calls. The last argument is a delay in milliseconds; CurrentTime is 0, so there is
    // none.
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(name)), down, CurrentTime);
    // Waits until the server has handled the event, which keeps it in order with requests made on
    // other connections.
    XSync(display_, False);
  }
  unsigned locked() {
    XkbStateRec state;
    XkbGetState(display_, XkbUseCoreKbd, &state);
    // Only the locked modifiers count here; a Shift or Control key that is merely held is not
    // among them.
    return state.locked_mods;
  }
  // Toggles the lock keys until exactly `mask` (LockMask, Mod2Mask) is locked.
  void set_locks(unsigned mask) {
    // The lock keys toggle, so only a lock whose state differs is typed. With Caps Lock on and
    // Mod2Mask wanted, both keys are typed: one goes off, the other on.
    for (auto [bit, name] : {std::pair{unsigned(LockMask), "Caps_Lock"}, std::pair{unsigned(Mod2Mask), "Num_Lock"}})
      if (bool(locked() & bit) != bool(mask & bit)) chord({name});
  }

  // The error code of grabbing the key with every given mask, 0 when all were granted.
  int grab(const char* key, const std::vector<unsigned>& masks) {
    // XGrabKey does not return a refusal; it arrives later as an X error, which is why the grabs
    // run inside trapped().
    return trapped([&] {
      for (unsigned m : masks)
        XGrabKey(display_, XKeysymToKeycode(display_, XStringToKeysym(key)), m, DefaultRootWindow(display_), False,
                 GrabModeAsync, GrabModeAsync);
    });
  }
  void ungrab_all() {
    XUngrabKey(display_, AnyKey, AnyModifier, DefaultRootWindow(display_));
    XSync(display_, False);
  }

 private:
  template <class F>
  int trapped(F f) {
    // Static because an Xlib error handler is a plain function and cannot capture. With several
    // errors the last one is kept.
    static int code;
    code = 0;
    // Brings in errors of earlier requests while the previous handler is still in place, so they
    // are not counted as this call's.
    XSync(display_, False);
    auto previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
      code = e->error_code;
      return 0;
    });
    f();
    // Requests are buffered, so their errors must be fetched before the handler is put back.
    // Xlib's default handler would end the process.
    XSync(display_, False);
    XSetErrorHandler(previous);
    return code;
  }
  Display* display_;
};

// Every on/off combination of Caps Lock and Num Lock on top of `mask`.
std::vector<unsigned> with_locks(unsigned mask) {
  // An X grab matches the modifier state exactly, locks included, so one hotkey takes four grabs.
  // Control and Shift, mask 5, become 5, 7, 21 and 23.
  return {mask, mask | LockMask, mask | Mod2Mask, mask | LockMask | Mod2Mask};
}

}  // namespace

// gtest finds PrintTo through the argument's namespace, and that lookup does not see into an
// unnamed namespace, so the unnamed one is closed around this function.
void PrintTo(KeyState s, std::ostream* o) { *o << (s == KeyState::Pressed ? "Pressed" : "Released"); }

namespace {

// Collects the states a hotkey handler receives. Taking them empties the list, so each step of a
// test sees only its own events.
struct Recorder {
  std::mutex lock;
  std::vector<KeyState> states;
  HotkeyHandler handler() {
    return [this](KeyState s) {
      // Checked on every delivery, so each test that uses this handler also shows that it is
      // called on the GUI thread, whichever thread registered it.
      EXPECT_TRUE(runtime::is_gui_thread());
      std::lock_guard l(lock);
      states.push_back(s);
    };
  }
  std::vector<KeyState> take() {
    std::lock_guard l(lock);
    return std::exchange(states, {});
  }
  // Waits for a press and a release; then a little longer, to see extra ones.
  std::vector<KeyState> after_press_release() {
    pump_until([&] {
      // Locked per look and not across the pump: the handler runs inside the pump and takes the
      // same mutex, which cannot be locked twice.
      std::lock_guard l(lock);
      return states.size() >= 2;
    });
    pump_for(50ms);
    return take();
  }
};

const std::vector<KeyState> kPressRelease = {KeyState::Pressed, KeyState::Released};

class GlobalShortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::own_display();
    runtime::set_gui_thread();
    ASSERT_TRUE(other.ok());
  }
  void TearDown() override {
    // Lock state belongs to the X server and would carry over into the next test.
    other.set_locks(0);
    other.ungrab_all();
  }
  std::unique_ptr<GlobalShortcuts> shortcuts = global_shortcut_plugin();
  OtherClient other;
  Recorder got;
};

struct Case {
  Hotkey hotkey;
  std::vector<const char*> typed;
};

// The hotkey's key name on the left, the keys typed for it on the right. The second row uses the
// right-hand modifiers in the opposite order, since neither side nor order may matter.
const Case kCases[] = {
    {{kControl | kShift, "q"}, {"Control_L", "Shift_L", "q"}},
    {{kControl | kShift, "space"}, {"Shift_R", "Control_R", "space"}},
    {{kControl | kShift, "Return"}, {"Control_L", "Shift_L", "Return"}},
    {{kControl | kShift, "backslash"}, {"Control_L", "Shift_L", "backslash"}},
    {{kControl | kAlt, "g"}, {"Control_L", "Alt_L", "g"}},
    {{kControl | kAlt | kShift, "Up"}, {"Control_L", "Alt_L", "Shift_L", "Up"}},
    {{kSuper, "a"}, {"Super_L", "a"}},
};

// Seven hotkeys under four lock states make 28 rounds, each with a fresh registration.
TEST_F(GlobalShortcut, PressAndReleaseArriveWhateverLocksAreOn) {
  for (unsigned locks : with_locks(0)) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.hotkey.key + " locks " + std::to_string(locks));
      ASSERT_EQ(shortcuts->register_hotkey(c.hotkey, got.handler()), "");
      EXPECT_TRUE(shortcuts->is_registered(c.hotkey));
      // The locks change after registering, so the grabs already made have to cover them.
      other.set_locks(locks);
      // Without this, a lock key that failed to toggle would let the round pass without testing
      // its state.
      ASSERT_EQ(other.locked() & (LockMask | Mod2Mask), locks);
      other.chord(c.typed);
      EXPECT_EQ(got.after_press_release(), kPressRelease);
      EXPECT_EQ(shortcuts->unregister_hotkey(c.hotkey), "");
      other.set_locks(0);
    }
  }
}

TEST_F(GlobalShortcut, OtherChordsOfTheSameKeyDoNotFire) {
  ASSERT_EQ(shortcuts->register_hotkey({kControl | kShift, "q"}, got.handler()), "");
  // Too few modifiers, one too many, and the right modifiers with another key.
  const std::vector<std::vector<const char*>> others = {
      {"q"},
      {"Control_L", "q"},
      {"Shift_L", "q"},
      {"Control_L", "Alt_L", "Shift_L", "q"},
      {"Control_L", "Shift_L", "w"},
  };
  for (const auto& typed : others) other.chord(typed);
  // Nothing can be waited for when no event is expected, so a fixed time has to pass.
  pump_for(200ms);
  EXPECT_TRUE(got.take().empty());
  // Shows that the silence before was not that of a dead registration.
  other.chord({"Control_L", "Shift_L", "q"});
  EXPECT_EQ(got.after_press_release(), kPressRelease);
}

// By the time q is released no modifier is held, so the release has to be recognised by the key
// alone.
TEST_F(GlobalShortcut, ReleasingTheModifiersFirstStillEndsThePress) {
  ASSERT_EQ(shortcuts->register_hotkey({kControl | kShift, "q"}, got.handler()), "");
  for (auto* k : {"Control_L", "Shift_L", "q"}) other.key(k, true);
  other.key("Shift_L", false);
  other.key("Control_L", false);
  other.key("q", false);
  EXPECT_EQ(got.after_press_release(), kPressRelease);
}

TEST_F(GlobalShortcut, AutoRepeatedPressesAreDropped) {
  ASSERT_EQ(shortcuts->register_hotkey({kControl | kShift, "q"}, got.handler()), "");
  // Held past the server's repeat delay, the key repeats.
  for (auto* k : {"Control_L", "Shift_L", "q"}) other.key(k, true);
  pump_for(1500ms);
  for (auto* k : {"q", "Shift_L", "Control_L"}) other.key(k, false);
  // However often the key repeated in 1.5 s, one press and one release are left.
  EXPECT_EQ(got.after_press_release(), kPressRelease);
}

// The other client holds the combination with these lock masks only.
TEST_F(GlobalShortcut, ACombinationHeldByAnotherClientIsRefusedAndGivenBackWhole) {
  // Each round blocks a different one of the four lock variants, so the refusal must come whether
  // the first grab fails or a later one, after others were granted.
  for (unsigned held : with_locks(ControlMask | ShiftMask)) {
    SCOPED_TRACE("held with mask " + std::to_string(held));
    ASSERT_EQ(other.grab("q", {held}), 0);
    EXPECT_EQ(shortcuts->register_hotkey({kControl | kShift, "q"}, got.handler()), "HotKey already registered");
    EXPECT_FALSE(shortcuts->is_registered({kControl | kShift, "q"}));
    // Nothing of the refused grab stays with us: the other client gets every variant.
    EXPECT_EQ(other.grab("q", with_locks(ControlMask | ShiftMask)), 0);
    // Frees all four variants, or the next round and the final registration of q would meet grabs
    // left over from this one.
    other.ungrab_all();
  }
  // The app goes on: another hotkey works, and so does the freed one.
  ASSERT_EQ(shortcuts->register_hotkey({kControl | kShift, "s"}, got.handler()), "");
  other.chord({"Control_L", "Shift_L", "s"});
  EXPECT_EQ(got.after_press_release(), kPressRelease);
  ASSERT_EQ(shortcuts->register_hotkey({kControl | kShift, "q"}, got.handler()), "");
  other.chord({"Control_L", "Shift_L", "q"});
  EXPECT_EQ(got.after_press_release(), kPressRelease);
}

TEST_F(GlobalShortcut, UnregisterStopsDeliveryAndFreesEveryVariant) {
  Hotkey q{kControl | kShift, "q"};
  ASSERT_EQ(shortcuts->register_hotkey(q, got.handler()), "");
  // Asks for the Num Lock variant, which shows that the plugin holds more than the plain
  // combination.
  EXPECT_EQ(other.grab("q", {ControlMask | ShiftMask | Mod2Mask}), BadAccess);
  EXPECT_EQ(shortcuts->unregister_hotkey(q), "");
  EXPECT_FALSE(shortcuts->is_registered(q));
  // Typed once with Num Lock on and once off, as a variant left behind would fire in only one of
  // the two.
  other.set_locks(Mod2Mask);
  other.chord({"Control_L", "Shift_L", "q"});
  other.set_locks(0);
  other.chord({"Control_L", "Shift_L", "q"});
  pump_for(200ms);
  EXPECT_TRUE(got.take().empty());
  EXPECT_EQ(other.grab("q", with_locks(ControlMask | ShiftMask)), 0);
  other.ungrab_all();
  // Unregistering what is not registered is no error.
  EXPECT_EQ(shortcuts->unregister_hotkey(q), "");
}

// A refused registration returns its reason and leaves the existing one working. Q and q are the
// same key, so the capital letter is a duplicate too.
TEST_F(GlobalShortcut, RefusedRegistrations) {
  ASSERT_EQ(shortcuts->register_hotkey({kControl | kShift, "q"}, got.handler()), "");
  struct Refused {
    Hotkey hotkey;
    std::string error;
  };
  const Refused refused[] = {
      {{kControl | kShift, "q"}, "HotKey already registered"},
      {{kControl | kShift, "Q"}, "HotKey already registered"},  // the same key
      {{kControl, "NoSuchKey"}, "unknown key \"NoSuchKey\""},
      {{kControl, ""}, "unknown key \"\""},
  };
  for (const auto& r : refused) EXPECT_EQ(shortcuts->register_hotkey(r.hotkey, got.handler()), r.error);
  // The first registration still works.
  other.chord({"Control_L", "Shift_L", "q"});
  EXPECT_EQ(got.after_press_release(), kPressRelease);
}

TEST_F(GlobalShortcut, RegistersFromAnotherThread) {
  std::string error = "not run";
  // The GUI thread is blocked in join() meanwhile, so registering has to finish without it. The
  // text \"not run\" would remain if the call never took place, as an empty one means success.
  std::thread([&] { error = shortcuts->register_hotkey({kControl | kAlt, "g"}, got.handler()); }).join();
  ASSERT_EQ(error, "");
  other.chord({"Control_L", "Alt_L", "g"});
  EXPECT_EQ(got.after_press_release(), kPressRelease);
}

TEST(GlobalShortcutWithoutX, RegistrationFailsWithTheReason) {
  std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  setenv("DISPLAY", ":4242", 1);
  // Created after the variable is changed. Creating the plugin succeeds even so; the display's
  // absence shows up as the error of the registration.
  auto shortcuts = global_shortcut_plugin();
  EXPECT_EQ(shortcuts->register_hotkey({kControl, "q"}, {}), "cannot open the X display \":4242\"");
  EXPECT_FALSE(shortcuts->is_registered({kControl, "q"}));
  // The checks above are EXPECTs, which go on after a failure, so the variable is put back in
  // either case.
  setenv("DISPLAY", saved.c_str(), 1);
}

// Modifier names are read in any case, with spaces around the plus signs allowed and repeats
// merged. Keys come out under their X names: Enter as Return, PageDown as Next, Numpad7 as KP_7. A
// key without modifiers, such as F24, is accepted.
TEST(Accelerator, ParsesPageShortcutTexts) {
  struct Parsed {
    const char* text;
    unsigned modifiers;
    const char* key;
  };
  const Parsed cases[] = {
      {"CommandOrControl+Shift+K", kControl | kShift, "k"},
      {"CmdOrCtrl+KeyZ", kControl, "z"},
      {"ctrl+alt+space", kControl | kAlt, "space"},
      {"Control + Option + Enter", kControl | kAlt, "Return"},
      {"Super+A", kSuper, "a"},
      {"Meta+Shift+Digit1", kSuper | kShift, "1"},
      {"Ctrl+Shift+\\", kControl | kShift, "backslash"},
      {"Ctrl+Backslash", kControl, "backslash"},
      {"Alt+ArrowUp", kAlt, "Up"},
      {"Ctrl+Alt+Shift+Left", kControl | kAlt | kShift, "Left"},
      {"Shift+F5", kShift, "F5"},
      {"F24", 0, "F24"},
      {"Ctrl+PageDown", kControl, "Next"},
      {"Ctrl+Numpad7", kControl, "KP_7"},
      {"Ctrl+[", kControl, "bracketleft"},
      {"Shift+Shift+X", kShift, "x"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto hotkey = parse_accelerator(c.text, error);
    ASSERT_TRUE(hotkey) << c.text << ": " << error;
    EXPECT_EQ(*hotkey, (Hotkey{c.modifiers, c.key})) << c.text;
  }
}

// The part after the last plus is the key and all before it are modifiers, so \"K+Ctrl\" is
// refused for its modifier K, and \"Ctrl+Shift+\" has an empty key. Errors quote both the part and
// the whole text.
TEST(Accelerator, RefusesWhatIsNoShortcut) {
  const std::pair<const char*, const char*> cases[] = {
      {"Ctrl+Hyper+K", "unknown modifier \"Hyper\" in \"Ctrl+Hyper+K\""},
      {"K+Ctrl", "unknown modifier \"K\" in \"K+Ctrl\""},
      {"Ctrl+Shift+", "no key in \"Ctrl+Shift+\""},
      {"", "no key in \"\""},
      {"Ctrl+Foo", "unknown key \"Foo\" in \"Ctrl+Foo\""},
      {"Ctrl+F25", "unknown key \"F25\" in \"Ctrl+F25\""},
      {"Ctrl+KeyAB", "unknown key \"KeyAB\" in \"Ctrl+KeyAB\""},
  };
  for (auto [text, error] : cases) {
    std::string got;
    EXPECT_FALSE(parse_accelerator(text, got)) << text;
    EXPECT_EQ(got, error);
  }
}

// The commands granted to the page. unregister_all is left out, which MalformedCallsAreRejected
// relies on.
const std::vector<std::string> kShortcutCommands = {
    "plugin:global-shortcut|register", "plugin:global-shortcut|unregister", "plugin:global-shortcut|is_registered"};

// Events of page-registered hotkeys, as a native listener sees them.
struct PageEvents {
  // Listeners add payloads from other threads while the test thread looks at them.
  std::mutex lock;
  std::vector<nlohmann::json> payloads;
  std::vector<nlohmann::json> wait_for(std::size_t n) {
    pump_until([&] {
      std::lock_guard l(lock);
      // With n = 0 this holds at once, and only the short pump below remains to catch unexpected
      // events.
      return payloads.size() >= n;
    });
    pump_for(50ms);
    std::lock_guard l(lock);
    return std::exchange(payloads, {});
  }
};

// Drives the plugin through page calls. The app owns a plugin of its own; the inherited
// `shortcuts` registers nothing in these tests.
class GlobalShortcutPage : public GlobalShortcut {
 protected:
  void SetUp() override {
    // The base set-up comes first, as it names the GUI thread and checks the X client.
    GlobalShortcut::SetUp();
    app = testing::app_with(global_shortcut_plugin(), kShortcutCommands);
    app->listen("trovik://global-shortcut", [this](const nlohmann::json& payload) {
      std::lock_guard l(events.lock);
      events.payloads.push_back(payload);
    });
  }
  // The answer is an object with either `ok` and the result or `err` and the message.
  nlohmann::json call(const std::string& command, nlohmann::json payload) {
    return testing::call_from_page(*app, "plugin:global-shortcut|" + command, std::move(payload));
  }
  std::unique_ptr<App> app;
  PageEvents events;
};

TEST_F(GlobalShortcutPage, RegisteredShortcutsReportTheirKeysToThePage) {
  ASSERT_EQ(call("register", {{"shortcuts", {"CommandOrControl+Shift+K", "Alt+F5"}}}),
            (nlohmann::json{{"ok", nullptr}}));
  EXPECT_EQ(call("is_registered", {{"shortcut", "CommandOrControl+Shift+K"}}), (nlohmann::json{{"ok", true}}));
  // Lookup goes by the parsed combination, so another spelling finds it, while events carry the
  // text used at registration.
  EXPECT_EQ(call("is_registered", {{"shortcut", "Ctrl+Shift+K"}}), (nlohmann::json{{"ok", true}}));
  // The plugin the app holds is the one native code reaches.
  ASSERT_NE(global_shortcuts(*app), nullptr);
  EXPECT_TRUE(global_shortcuts(*app)->is_registered({kAlt, "F5"}));

  // Native listeners run on the task threads, so each chord is awaited alone.
  other.key("Control_L", true);
  other.key("Shift_L", true);
  other.key("k", true);
  EXPECT_EQ(events.wait_for(1),
            (std::vector<nlohmann::json>{{{"shortcut", "CommandOrControl+Shift+K"}, {"state", "Pressed"}}}));
  other.key("k", false);
  other.key("Shift_L", false);
  other.key("Control_L", false);
  EXPECT_EQ(events.wait_for(1),
            (std::vector<nlohmann::json>{{{"shortcut", "CommandOrControl+Shift+K"}, {"state", "Released"}}}));
  other.key("Alt_L", true);
  other.key("F5", true);
  EXPECT_EQ(events.wait_for(1), (std::vector<nlohmann::json>{{{"shortcut", "Alt+F5"}, {"state", "Pressed"}}}));
  other.key("F5", false);
  other.key("Alt_L", false);
  EXPECT_EQ(events.wait_for(1), (std::vector<nlohmann::json>{{{"shortcut", "Alt+F5"}, {"state", "Released"}}}));

  EXPECT_EQ(call("unregister", {{"shortcuts", {"CommandOrControl+Shift+K"}}}), (nlohmann::json{{"ok", nullptr}}));
  EXPECT_EQ(call("is_registered", {{"shortcut", "CommandOrControl+Shift+K"}}), (nlohmann::json{{"ok", false}}));
  other.chord({"Control_L", "Shift_L", "k"});
  pump_for(200ms);
  EXPECT_TRUE(events.wait_for(0).empty());
}

TEST_F(GlobalShortcutPage, ARefusedShortcutRegistersNoneOfTheCall) {
  // J is free and comes first in the list, Q is taken. The failure on Q must therefore undo the
  // registration of J.
  ASSERT_EQ(other.grab("q", {ControlMask | ShiftMask}), 0);
  EXPECT_EQ(call("register", {{"shortcuts", {"Ctrl+Shift+J", "Ctrl+Shift+Q"}}}),
            (nlohmann::json{{"err", "HotKey already registered"}}));
  EXPECT_EQ(call("is_registered", {{"shortcut", "Ctrl+Shift+J"}}), (nlohmann::json{{"ok", false}}));
}

TEST_F(GlobalShortcutPage, MalformedCallsAreRejected) {
  const std::pair<const char*, nlohmann::json> cases[] = {
      {"register", nlohmann::json::object()},       {"register", {{"shortcuts", nlohmann::json::array()}}},
      {"register", {{"shortcuts", {1}}}},           {"register", {{"shortcuts", {"Ctrl+Nope"}}}},
      {"is_registered", {{"shortcut", "Hyper+K"}}},
  };
  // Matched to the cases by position, so the two lists must change together. An empty list is
  // reported just like an absent one.
  const char* errors[] = {"missing `shortcuts`", "missing `shortcuts`", "`shortcuts` must hold texts",
                          "unknown key \"Nope\" in \"Ctrl+Nope\"", "unknown modifier \"Hyper\" in \"Hyper+K\""};
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(call(cases[i].first, cases[i].second), (nlohmann::json{{"err", errors[i]}})) << i;
  // Commands that are not granted or not there never reach a grab.
  EXPECT_EQ(call("unregister_all", nlohmann::json::object()),
            (nlohmann::json{{"err", "Command plugin:global-shortcut|unregister_all not allowed by ACL"}}));
}

}  // namespace
}  // namespace trovik::platform

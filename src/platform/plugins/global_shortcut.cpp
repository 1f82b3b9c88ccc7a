/*
 * Grabs key combinations on the X root window over a connection of its own and turns the key
 * events into handler calls. Pages come in through ShortcutPlugin::handle and native code through
 * the GlobalShortcuts methods; both end in Impl, which keeps the display and the registrations
 * under one mutex. Accelerator text is parsed into a Hotkey, which Impl resolves to a keycode and
 * modifier mask before asking the server for the grab. Events come back through a GLib watch that
 * calls drain, which collects the calls under the mutex and runs the handlers after releasing it.
 */
#include "platform/plugins/global_shortcut.hpp"

#include <dlfcn.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "platform/channel.hpp"
#include "runtime/runtime.hpp"
#include "util/log.hpp"

// Last: Xlib's macros (None, Bool, Status ...) would clash with later headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace trovik::platform {
namespace {

using nlohmann::json;

// libX11 is opened at run time so the program starts where it is missing
// (a Wayland-only session); only key grabs need it.
struct Xlib {
  // decltype takes each signature from the Xlib headers without using the function, so these
  // fields cause no link dependency on libX11.
  decltype(&XOpenDisplay) OpenDisplay;
  decltype(&XCloseDisplay) CloseDisplay;
  decltype(&XDefaultRootWindow) DefaultRoot;
  decltype(&XStringToKeysym) StringToKeysym;
  decltype(&XKeysymToKeycode) KeysymToKeycode;
  decltype(&XGrabKey) GrabKey;
  decltype(&XUngrabKey) UngrabKey;
  decltype(&XSync) Sync;
  decltype(&XSetErrorHandler) SetErrorHandler;
  decltype(&XGetErrorText) GetErrorText;
  decltype(&XConnectionNumber) ConnectionFd;
  decltype(&XPending) Pending;
  decltype(&XEventsQueued) EventsQueued;
  decltype(&XNextEvent) NextEvent;
  decltype(&XGetModifierMapping) GetModifierMapping;
  decltype(&XFreeModifiermap) FreeModifiermap;
  decltype(&XkbKeycodeToKeysym) KeycodeToKeysym;
  decltype(&XkbSetDetectableAutoRepeat) SetDetectableAutoRepeat;
};

// The table, or nullptr with `error` set. Loaded once, never unloaded.
const Xlib* load_xlib(std::string& error) {
  // The initialiser below runs once, even when it fails, so the text is kept here for later
  // callers to copy.
  static std::string load_error;
  static const Xlib* lib = []() -> const Xlib* {
    void* h = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      load_error = std::string("cannot load libX11.so.6: ") + dlerror();
      return nullptr;
    }
    auto* x = new Xlib;
    bool ok = true;
    auto get = [&](auto& fn, const char* name) {
      // `fn` is a reference to the field, so the reference is stripped to get the pointer type
      // that dlsym's result is cast to.
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
      // Only the first missing name is reported, though the remaining lookups still run.
      if (!fn && ok) {
        ok = false;
        load_error = std::string("libX11.so.6 lacks ") + name;
      }
    };
    get(x->OpenDisplay, "XOpenDisplay");
    get(x->CloseDisplay, "XCloseDisplay");
    get(x->DefaultRoot, "XDefaultRootWindow");
    get(x->StringToKeysym, "XStringToKeysym");
    get(x->KeysymToKeycode, "XKeysymToKeycode");
    get(x->GrabKey, "XGrabKey");
    get(x->UngrabKey, "XUngrabKey");
    get(x->Sync, "XSync");
    get(x->SetErrorHandler, "XSetErrorHandler");
    get(x->GetErrorText, "XGetErrorText");
    get(x->ConnectionFd, "XConnectionNumber");
    get(x->Pending, "XPending");
    get(x->EventsQueued, "XEventsQueued");
    get(x->NextEvent, "XNextEvent");
    get(x->GetModifierMapping, "XGetModifierMapping");
    get(x->FreeModifiermap, "XFreeModifiermap");
    get(x->KeycodeToKeysym, "XkbKeycodeToKeysym");
    get(x->SetDetectableAutoRepeat, "XkbSetDetectableAutoRepeat");
    // A partly filled table is never handed out, so callers needn't test single pointers.
    if (!ok) {
      delete x;
      return nullptr;
    }
    return x;
  }();
  if (!lib) error = load_error;
  return lib;
}

// Xlib reports errors through one process-wide handler, so a grab installs
// its own for the span of one request batch and hands other displays' errors on.
std::mutex trap_lock;
// Set by trapped() under trap_lock for the length of one batch; null means no batch is running.
Display* trap_display = nullptr;
int trap_error = 0;
XErrorHandler trap_previous = nullptr;

// Xlib's default handler ends the process, so a refused grab has to land here instead. The first
// error of a batch is kept, as later ones may only follow from it.
int on_x_error(Display* d, XErrorEvent* e) {
  if (d == trap_display) {
    if (!trap_error) trap_error = e->error_code;
    return 0;
  }
  return trap_previous ? trap_previous(d, e) : 0;
}

// Runs `requests` with on_x_error installed and returns the first X error code they cause, or 0.
// The lock isn't recursive, so `requests` must not call trapped() again.
template <class F>
int trapped(const Xlib& x, Display* d, F requests) {
  std::lock_guard lock(trap_lock);
  trap_display = d;
  trap_error = 0;
  trap_previous = x.SetErrorHandler(on_x_error);
  requests();
  // Requests are buffered and their errors arrive later. XSync waits until the server has handled
  // them all; without it an error could reach the previous handler. False keeps the queued events.
  x.Sync(d, False);
  x.SetErrorHandler(trap_previous);
  trap_display = nullptr;
  return trap_error;
}

struct Grab {
  unsigned keycode = 0;
  unsigned mask = 0;  // X modifier mask, locks excluded
  // Impl::find relies on this: two hotkeys are the same when keycode and mask agree, however their
  // text was written.
  bool operator==(const Grab&) const = default;
};

struct Registration {
  Grab grab;
  HotkeyHandler handler;
  bool down = false;  // pressed and not yet released: later presses are auto-repeat
};

// Our own X connection: its grabs and the key events they bring.
class Impl : public std::enable_shared_from_this<Impl> {
 public:
  // The watch goes first, so the main loop has no source left for the connection, then the grabs,
  // which still need the open display.
  ~Impl() {
    std::lock_guard lock(lock_);
    if (watch_) {
      g_source_destroy(watch_);
      g_source_unref(watch_);
    }
    // Null when no hotkey was ever resolved or the display couldn't be opened; x_ may then be null
    // as well.
    if (!display_) return;
    trapped(*x_, display_, [&] {
      for (auto& r : registrations_) ungrab(r.grab);
    });
    x_->CloseDisplay(display_);
  }

  // Returns an empty text on success. The registration is stored only after the server has granted
  // every lock variant.
  std::string add(const Hotkey& hotkey, HotkeyHandler handler) {
    std::string error;
    {
      std::lock_guard lock(lock_);
      auto grab = resolve(hotkey, error);
      if (!grab) return error;
      // The server wouldn't report this case: a client may grab the same combination twice without
      // an error, so our own list has to be asked.
      if (find(*grab) != registrations_.end()) return "HotKey already registered";
      // X compares the modifier state exactly, so each lock combination needs a grab of its own.
      // Ctrl (4) with Caps Lock (2) and Num Lock on Mod2 (16) is grabbed as 4, 6, 20 and 22. The
      // async modes keep the keyboard from freezing while a grab is active.
      int code = trapped(*x_, display_, [&] {
        for (unsigned locks : lock_combinations())
          x_->GrabKey(display_, int(grab->keycode), grab->mask | locks, root_, False, GrabModeAsync, GrabModeAsync);
      });
      if (code) {
        // Some lock variants may have been granted; give them back.
        trapped(*x_, display_, [&] { ungrab(*grab); });
        // Reports the error of the grab; the result of giving the variants back is dropped.
        return error_text(code);
      }
      registrations_.push_back({*grab, std::move(handler)});
    }
    // drain() takes lock_ itself, so this waits until the block above has released it.
    drain_later();
    return "";
  }

  std::string remove(const Hotkey& hotkey) {
    std::string error;
    {
      std::lock_guard lock(lock_);
      auto grab = resolve(hotkey, error);
      if (!grab) return error;
      auto it = find(*grab);
      // Removing a hotkey that isn't registered counts as success.
      if (it == registrations_.end()) return "";
      // Erased before the server is asked, so the handler gets no new events even if the ungrab
      // reports an error.
      registrations_.erase(it);
      if (int code = trapped(*x_, display_, [&] { ungrab(*grab); })) return error_text(code);
    }
    drain_later();
    return "";
  }

  // May open the display, as resolve() does so on first use. A hotkey that can't be resolved
  // counts as not registered, and the reason is dropped.
  bool contains(const Hotkey& hotkey) {
    std::lock_guard lock(lock_);
    std::string error;
    auto grab = resolve(hotkey, error);
    return grab && find(*grab) != registrations_.end();
  }

  // GUI thread: reads every event that has arrived and calls the handlers.
  void drain() {
    // Holds copies of the handlers so they can run after lock_ is released: a handler that
    // registers or removes a hotkey would otherwise deadlock. A hotkey removed in between still
    // gets the call already collected.
    std::vector<std::pair<HotkeyHandler, KeyState>> calls;
    {
      std::lock_guard lock(lock_);
      if (!display_) return;
      // XPending also reads what waits on the socket, and NextEvent is called only while something
      // is queued, so it doesn't block.
      while (x_->Pending(display_)) {
        XEvent event;
        x_->NextEvent(display_, &event);
        if (event.type == KeyPress || event.type == KeyRelease) dispatch(event.xkey, calls);
      }
    }
    for (auto& [handler, state] : calls) {
      if (!handler) continue;
      // Caught one by one, so a failing handler doesn't keep the others from running and the
      // exception doesn't pass through GLib's C code.
      try {
        handler(state);
      } catch (const std::exception& e) {
        util::log_error("global-shortcut", std::string("a hotkey handler failed: ") + e.what());
      }
    }
  }

 private:
  // Opens the connection on first use; a failure is retried on the next call.
  bool open(std::string& error) {
    if (display_) return true;
    x_ = load_xlib(error);
    if (!x_) return false;
    // A null name makes Xlib use the DISPLAY variable, which is why the error text quotes it.
    display_ = x_->OpenDisplay(nullptr);
    if (!display_) {
      const char* name = g_getenv("DISPLAY");
      error = std::string("cannot open the X display \"") + (name ? name : "") + "\"";
      return false;
    }
    root_ = x_->DefaultRoot(display_);
    Bool supported = False;
    // With this, a held key sends repeated presses and one release at the end instead of release
    // and press pairs. Registration::down then filters out the repeats.
    x_->SetDetectableAutoRepeat(display_, True, &supported);
    read_modifier_map();
    // The watch takes its own reference to the channel, so ours can go below. Dropping a channel
    // made this way doesn't close the descriptor, which belongs to the display.
    GIOChannel* channel = g_io_channel_unix_new(x_->ConnectionFd(display_));
    watch_ = g_io_create_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_io_channel_unref(channel);
    g_source_set_callback(watch_, G_SOURCE_FUNC(+[](GIOChannel*, GIOCondition condition, gpointer data) -> gboolean {
                            // The source holds a weak pointer so that it doesn't keep Impl alive.
                            // The lock gives it a strong one for the length of drain(); once Impl
                            // is gone, the source removes itself.
                            auto self = static_cast<std::weak_ptr<Impl>*>(data)->lock();
                            // A lost connection stays quiet; the app's own X connection is gone too.
                            if (!self || (condition & (G_IO_HUP | G_IO_ERR))) return G_SOURCE_REMOVE;
                            self->drain();
                            return G_SOURCE_CONTINUE;
                          }),
                          new std::weak_ptr<Impl>(weak_from_this()),
                          [](gpointer data) { delete static_cast<std::weak_ptr<Impl>*>(data); });
    // A null context is GLib's default one, so drain() runs on the thread that runs the default
    // main loop.
    g_source_attach(watch_, nullptr);
    return true;
  }

  // Which ModN the lock keys, Alt and Super sit on in this server's keymap.
  void read_modifier_map() {
    XModifierKeymap* map = x_->GetModifierMapping(display_);
    if (!map) return;
    unsigned alt = 0, super = 0;
    // The map has eight rows, Shift, Lock, Control and Mod1 to Mod5, of max_keypermod slots each,
    // with 0 for an unused slot. The row number gives the mask bit: Num Lock in row 4 gives 1 << 4
    // = 16, which is Mod2Mask.
    for (int mod = 0; mod < 8; ++mod) {
      for (int i = 0; i < map->max_keypermod; ++i) {
        KeyCode code = map->modifiermap[mod * map->max_keypermod + i];
        if (!code) continue;
        KeySym sym = x_->KeycodeToKeysym(display_, code, 0, 0);
        unsigned bit = 1u << mod;
        if (sym == XK_Num_Lock) num_lock_ = bit;
        if (sym == XK_Scroll_Lock) scroll_lock_ = bit;
        // The first row with an Alt or Meta key wins, so a second one further down doesn't change
        // the choice. Super works the same way.
        if ((sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L) && !alt) alt = bit;
        if ((sym == XK_Super_L || sym == XK_Super_R) && !super) super = bit;
      }
    }
    x_->FreeModifiermap(map);
    // When the map names no such key, the defaults Mod1 and Mod4 stay.
    if (alt) alt_ = alt;
    if (super) super_ = super;
  }

  // Translates a hotkey for the server's keymap, opening the display if need be; on failure it
  // sets `error`. The caller holds lock_. Ctrl+Shift+K becomes the keycode of "k" with mask 4 | 1
  // = 5.
  std::optional<Grab> resolve(const Hotkey& hotkey, std::string& error) {
    if (!open(error)) return std::nullopt;
    KeySym sym = x_->StringToKeysym(hotkey.key.c_str());
    if (sym == NoSymbol) {
      error = "unknown key \"" + hotkey.key + "\"";
      return std::nullopt;
    }
    KeyCode code = x_->KeysymToKeycode(display_, sym);
    // Xlib answers 0 for a keysym that no key produces.
    if (!code) {
      error = "the key \"" + hotkey.key + "\" is not on this keyboard";
      return std::nullopt;
    }
    unsigned mask = 0;
    if (hotkey.modifiers & kControl) mask |= ControlMask;
    if (hotkey.modifiers & kShift) mask |= ShiftMask;
    if (hotkey.modifiers & kAlt) mask |= alt_;
    if (hotkey.modifiers & kSuper) mask |= super_;
    return Grab{code, mask};
  }

  // Every on/off combination of the lock modifiers, so locks never block a hotkey.
  std::vector<unsigned> lock_combinations() const {
    std::vector<unsigned> locks;
    // A lock key that isn't mapped has bit 0 and is left out, as is a bit already listed; either
    // would only repeat combinations.
    for (unsigned bit : {unsigned(LockMask), num_lock_, scroll_lock_})
      if (bit && std::find(locks.begin(), locks.end(), bit) == locks.end()) locks.push_back(bit);
    std::vector<unsigned> combos;
    // Each bit of `subset` switches one lock on. With the locks 2 and 16 the four subsets give 0,
    // 2, 16 and 18; three locks give eight.
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
      unsigned mask = 0;
      for (std::size_t i = 0; i < locks.size(); ++i)
        if (subset & (1u << i)) mask |= locks[i];
      combos.push_back(mask);
    }
    return combos;
  }

  unsigned lock_mask() const { return LockMask | num_lock_ | scroll_lock_; }

  // Releases the same variants add() grabbed, so both must use lock_combinations(). Callers run it
  // inside trapped().
  void ungrab(const Grab& grab) {
    for (unsigned locks : lock_combinations()) x_->UngrabKey(display_, int(grab.keycode), grab.mask | locks, root_);
  }

  std::vector<Registration>::iterator find(const Grab& grab) {
    return std::find_if(registrations_.begin(), registrations_.end(),
                        [&](const Registration& r) { return r.grab == grab; });
  }

  std::string error_text(int code) {
    // The server's answer when another client holds the combination. It gets the same text as a
    // duplicate in our own list.
    if (code == BadAccess) return "HotKey already registered";
    char text[256] = {};
    x_->GetErrorText(display_, code, text, sizeof text);
    return text;
  }

  // Finds the registration an event belongs to and appends its call; the caller holds lock_. An
  // event that fits none is dropped.
  void dispatch(const XKeyEvent& key, std::vector<std::pair<HotkeyHandler, KeyState>>& calls) {
    // Drops the locks and the mouse button bits from the state. Ctrl with Num Lock on Mod2 and the
    // left button held is 4 + 16 + 256 = 276, which leaves 4, the mask the hotkey was registered
    // with.
    unsigned held =
        key.state & (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask) & ~lock_mask();
    for (auto& r : registrations_) {
      if (r.grab.keycode != key.keycode) continue;
      if (key.type == KeyPress && r.grab.mask == held) {
        // Auto-repeat presses match too, but only the first one before a release is passed on.
        if (!r.down) calls.emplace_back(r.handler, KeyState::Pressed);
        r.down = true;
        return;
      }
      // The modifiers may already be up when the key is released.
      if (key.type == KeyRelease && r.down) {
        r.down = false;
        calls.emplace_back(r.handler, KeyState::Released);
        return;
      }
    }
  }

  // A grab's round trip may have pulled key events into Xlib's queue, where
  // the connection's descriptor no longer announces them.
  void drain_later() {
    // A weak pointer again, so a job still waiting when Impl goes away does nothing.
    runtime::on_gui([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->drain();
    }, "a global shortcut");
  }

  std::mutex lock_;  // guards the display and everything below
  // Points to the table load_xlib keeps for the whole run, so it is never freed here.
  const Xlib* x_ = nullptr;
  Display* display_ = nullptr;
  ::Window root_ = 0;
  // Our own reference, besides the one the main context holds; the destructor gives it back.
  GSource* watch_ = nullptr;
  // A lock mask of 0 means the keymap has no such key.
  unsigned num_lock_ = 0, scroll_lock_ = 0, alt_ = Mod1Mask, super_ = Mod4Mask;
  std::vector<Registration> registrations_;
};

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char above 127 can have.
  for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view s) {
  auto begin = s.find_first_not_of(" \t");
  // A text of blanks alone comes back empty, which parse_accelerator then reports as a missing
  // piece.
  if (begin == std::string_view::npos) return "";
  auto end = s.find_last_not_of(" \t");
  return std::string(s.substr(begin, end - begin + 1));
}

std::optional<unsigned> modifier_named(const std::string& name) {
  // The "command or control" spellings mean Control here, while "cmd" and "command" alone mean
  // Super.
  static const std::map<std::string, unsigned> names = {
      {"ctrl", kControl},          {"control", kControl},   {"commandorcontrol", kControl},
      {"commandorctrl", kControl}, {"cmdorctrl", kControl}, {"cmdorcontrol", kControl},
      {"shift", kShift},           {"alt", kAlt},           {"option", kAlt},
      {"super", kSuper},           {"meta", kSuper},        {"cmd", kSuper},
      {"command", kSuper},
  };
  auto it = names.find(lower(name));
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// The X keysym name of an accelerator's key piece.
std::optional<std::string> keysym_named(const std::string& piece) {
  // Looked up in lower case, so the keys here must be lower case. The values are X keysym names,
  // where case matters: "Return" is known to Xlib, "return" isn't.
  static const std::map<std::string, std::string> names = {
      {"space", "space"},
      {"enter", "Return"},
      {"return", "Return"},
      {"tab", "Tab"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"del", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Prior"},
      {"pagedown", "Next"},
      {"up", "Up"},
      {"arrowup", "Up"},
      {"down", "Down"},
      {"arrowdown", "Down"},
      {"left", "Left"},
      {"arrowleft", "Left"},
      {"right", "Right"},
      {"arrowright", "Right"},
      {"backslash", "backslash"},
      {"\\", "backslash"},
      {"comma", "comma"},
      {",", "comma"},
      {"period", "period"},
      {".", "period"},
      {"slash", "slash"},
      {"/", "slash"},
      {"minus", "minus"},
      {"-", "minus"},
      {"equal", "equal"},
      {"=", "equal"},
      {"plus", "plus"},
      {"semicolon", "semicolon"},
      {";", "semicolon"},
      {"quote", "apostrophe"},
      {"'", "apostrophe"},
      {"bracketleft", "bracketleft"},
      {"[", "bracketleft"},
      {"bracketright", "bracketright"},
      {"]", "bracketright"},
      {"backquote", "grave"},
      {"`", "grave"},
      {"printscreen", "Print"},
      {"pause", "Pause"},
  };
  std::string name = lower(piece);
  if (auto it = names.find(name); it != names.end()) return it->second;
  // "KeyA" and "Digit1" are the names pages get from KeyboardEvent.code.
  if (name.size() == 4 && name.rfind("key", 0) == 0) name = name.substr(3);
  // "Digit1" arrives as "digit1" and leaves "1"; "KeyA" has become "a" in the same way.
  if (name.size() == 6 && name.rfind("digit", 0) == 0) name = name.substr(5);
  // Letters and digits are their own keysym names. The letter stays lower case, so "K" doesn't
  // imply Shift.
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return name;
  // "Numpad7" becomes "KP_7".
  if (name.size() == 7 && name.rfind("numpad", 0) == 0 && std::isdigit(static_cast<unsigned char>(name[6])))
    return std::string("KP_") + name[6];
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int n = 0;
    // "f12" counts up 1, then 12. A character that isn't a digit sets -100, and a digit after it
    // can't bring the value back above 0, so "f1x" and "fx5" fail the range check along with "f0"
    // and "f25".
    for (char c : name.substr(1)) n = std::isdigit(static_cast<unsigned char>(c)) ? n * 10 + (c - '0') : -100;
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  return std::nullopt;
}

class ShortcutPlugin final : public GlobalShortcuts {
 public:
  std::string name() const override { return "global-shortcut"; }

  std::string register_hotkey(const Hotkey& hotkey, HotkeyHandler handler) override {
    return impl_->add(hotkey, std::move(handler));
  }
  std::string unregister_hotkey(const Hotkey& hotkey) override { return impl_->remove(hotkey); }
  bool is_registered(const Hotkey& hotkey) override { return impl_->contains(hotkey); }

  bool handle(App& app, const std::string& command, InvokeCall& call) override {
    // Parse and registration errors are thrown as exceptions and reach the page as a rejection. An
    // unknown command returns false with the call unanswered.
    try {
      if (command == "register") {
        register_from_page(app, call);
      } else if (command == "unregister") {
        // All texts are parsed before the first removal, so a malformed one changes nothing. An
        // error inside the loop stops there, with the earlier hotkeys already removed.
        for (auto& [hotkey, text] : accelerators(call.payload, "shortcuts")) {
          auto error = unregister_hotkey(hotkey);
          if (!error.empty()) throw std::runtime_error(error);
        }
        call.responder->resolve(nullptr);
      } else if (command == "is_registered") {
        auto one = accelerators(call.payload, "shortcut");
        // front() is valid because accelerators() throws rather than return an empty list. Of
        // several texts only the first is looked up.
        call.responder->resolve(is_registered(one.front().first));
      } else {
        return false;
      }
    } catch (const std::exception& e) {
      call.responder->reject(std::string(e.what()));
    }
    return true;
  }

 private:
  // Key events of a page's hotkeys go to the page's channel (`handler`), or
  // without one as events to that page; all of the call's hotkeys are
  // registered or none is.
  void register_from_page(App& app, InvokeCall& call) {
    auto wanted = accelerators(call.payload, "shortcuts");
    std::optional<std::uint32_t> channel_id;
    if (call.payload.is_object() && call.payload.contains("handler"))
      channel_id = Channel::id_from_arg(call.payload["handler"]);
    std::shared_ptr<Channel> channel;
    if (channel_id && !call.window_label.empty())
      channel = std::make_shared<Channel>(app, call.window_label, *channel_id);
    // Used only when there is no channel; a call without a window label has no page to aim at, so
    // its events go to any target.
    EventTarget target =
        call.window_label.empty() ? EventTarget::any() : EventTarget{EventTarget::Kind::Webview, call.window_label};
    std::vector<Hotkey> done;
    for (auto& [hotkey, text] : wanted) {
      // The handler keeps the channel alive as long as the registration lasts, but holds `app` by
      // reference, so the app must outlive it. `text` is the page's own spelling, which lets the
      // page recognise its shortcut in the event.
      auto handler = [&app, channel, target, text = text](KeyState state) {
        const char* name = state == KeyState::Pressed ? "Pressed" : "Released";
        if (channel)
          channel->send({{"shortcut", text}, {"state", name}});
        else
          app.emit_to(target, "trovik://global-shortcut", {{"shortcut", text}, {"state", name}});
      };
      auto error = register_hotkey(hotkey, handler);
      if (!error.empty()) {
        // Takes back what this call registered. For ["Ctrl+K", "Control+K"] the second resolves to
        // the same grab and is refused, so the first is removed again and the call is rejected.
        for (auto& h : done) unregister_hotkey(h);
        throw std::runtime_error(error);
      }
      done.push_back(hotkey);
    }
    call.responder->resolve(nullptr);
  }

  // `key` holds one accelerator text or a list of them.
  static std::vector<std::pair<Hotkey, std::string>> accelerators(const json& args, const char* key) {
    json value = args.is_object() && args.contains(key) ? args[key] : json();
    if (value.is_string()) value = json::array({value});
    // An empty list is refused like a missing key, so callers can count on at least one entry.
    if (!value.is_array() || value.empty()) throw std::runtime_error(std::string("missing `") + key + "`");
    std::vector<std::pair<Hotkey, std::string>> out;
    for (auto& v : value) {
      if (!v.is_string()) throw std::runtime_error(std::string("`") + key + "` must hold texts");
      std::string error;
      auto hotkey = parse_accelerator(v.get<std::string>(), error);
      if (!hotkey) throw std::runtime_error(error);
      out.emplace_back(*hotkey, v.get<std::string>());
    }
    return out;
  }

  // Has to be owned by a shared_ptr, since Impl hands out weak pointers to itself through
  // weak_from_this().
  std::shared_ptr<Impl> impl_ = std::make_shared<Impl>();
};

}  // namespace

// Splits at each "+": the last piece is the key, those before it must be modifiers.
// "CommandOrControl+Shift+K" gives modifiers 1 | 2 = 3 and key "k". The plus key has to be written
// "Plus", as "Ctrl++" splits into "Ctrl" and two empty pieces and fails on the first of them.
std::optional<Hotkey> parse_accelerator(std::string_view text, std::string& error) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    auto plus = text.find('+', start);
    // For "Ctrl+" the last round starts at the end of the text, where substr gives an empty piece
    // instead of throwing.
    pieces.push_back(trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Hotkey hotkey;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    auto modifier = modifier_named(pieces[i]);
    if (!modifier) {
      error = "unknown modifier \"" + pieces[i] + "\" in \"" + std::string(text) + "\"";
      return std::nullopt;
    }
    hotkey.modifiers |= *modifier;
  }
  auto key = keysym_named(pieces.back());
  if (!key) {
    // An empty last piece, from "Ctrl+" or an empty text, gets its own message.
    error = pieces.back().empty() ? "no key in \"" + std::string(text) + "\""
                                  : "unknown key \"" + pieces.back() + "\" in \"" + std::string(text) + "\"";
    return std::nullopt;
  }
  hotkey.key = *key;
  return hotkey;
}

std::unique_ptr<GlobalShortcuts> global_shortcut_plugin() { return std::make_unique<ShortcutPlugin>(); }

// dynamic_cast passes a null pointer through, so an app without the plugin gives nullptr.
GlobalShortcuts* global_shortcuts(App& app) { return dynamic_cast<GlobalShortcuts*>(app.plugin("global-shortcut")); }

}  // namespace trovik::platform

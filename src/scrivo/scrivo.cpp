/*
 * Copies text out of the focused application by borrowing the clipboard, shows it in the "scrivo"
 * window, and later pastes the checked text back. scrivo_capture stores its result in the pending
 * slot before it shows the window and emits the event, so a page that missed the event can still
 * fetch it with scrivo_pending. The clipboard is saved before the copy and restored after it, also
 * when the copy reports a failure. crlf_seen ties the two halves together: a capture sets it and
 * the paste reads it.
 */
#include "scrivo/scrivo.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <variant>

#include "agent/exec/app_kind.hpp"
#include "clipboard/clipboard.hpp"
#include "clipboard/snapshot.hpp"
#include "dispatch/events.hpp"
#include "input/actions.hpp"
#include "input/paste.hpp"
#include "input/pointer.hpp"
#include "input/window_probe.hpp"
#include "dispatch/lifecycle.hpp"
#include "dispatch/typed_command.hpp"
#include "platform/window_ops.hpp"
#include "shortcuts/shortcuts.hpp"
#include "util/text.hpp"

namespace trovik::scrivo {
namespace {

using namespace std::chrono_literals;
using platform::Window;

constexpr auto kReadLimit = 200ms;  // one conversion request to the owner
// What the user had copied is saved whole, or the clipboard is left alone.
constexpr auto kSaveLimit = 2s;
constexpr std::size_t kSaveBytes = std::size_t(64) << 20;

const char* const kTerminalError =
    "Nolari Scrivo does not copy from terminals (Ctrl+C would stop the running program). Select the text in another "
    "application, then press Ctrl+Alt+G.";

// One slot, not a queue: a new capture replaces one that nobody has taken yet.
struct Pending {
  std::mutex lock;
  std::optional<ScrivoCapture> capture;
};
Pending& pending() {
  static Pending p;
  return p;
}

// Whether the last successful capture held a CR LF. The text is handed out with LF alone, so the
// paste could not tell otherwise.
std::atomic<bool> crlf_seen{false};

// The time in nanoseconds keeps markers of successive copies apart; a clock set before 1970 counts
// as 0.
std::string fresh_marker() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  return "\u200bnolari-scrivo-" + std::to_string(ns);
}

struct Failed {
  std::string text;
};
using CopyResult = std::variant<Failed, std::optional<std::string>>;

// The clipboard's new text after the application's own copy command.
CopyResult copy_selection_via_clipboard(std::chrono::milliseconds limit) {
  // The marker shows when the application has really copied. Without it, a selection equal to what
  // the clipboard already held would look like no copy at all.
  std::string marker = fresh_marker();
  if (auto failure = clipboard::set_text(marker)) return Failed{"Clipboard unavailable: " + *failure};
  std::this_thread::sleep_for(40ms);
  if (auto failure = input::press_key_combo("ctrl+c")) return Failed{*failure};
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // A failed read and the marker itself both mean "not yet". An empty text ends the wait too,
    // and the caller decides what to make of it.
    if (auto text = clipboard::read_text_within(kReadLimit); text && *text != marker) return text;
    // Checked after a read, so there is at least one try, and the last read can end somewhat past
    // the limit.
    if (std::chrono::steady_clock::now() > deadline) return std::optional<std::string>();
    std::this_thread::sleep_for(25ms);
  }
}

std::string scrivo_shortcut() { return shortcuts::shortcut_display(shortcuts::default_shortcut_combo("scrivo")); }

std::string no_text_message() {
  return "No text found. Click into the text you are writing, or select some, then press " + scrivo_shortcut() + ".";
}

// The capture never tried: borrowing the clipboard would have lost what it holds.
std::string clipboard_kept_message() {
  return "Your clipboard holds something that can't be kept, so nothing was copied. Copy the text yourself, then "
         "press " +
         scrivo_shortcut() + ".";
}

struct Outcome {
  std::string text;
  std::string scope;
  std::optional<std::string> error;
};

// Tries the selection first and, when that gives nothing, selects the whole field and copies
// again; scope says which of the two it was. A Failed from either copy ends the attempt with its
// own message, while a copy that merely brought no text moves on.
Outcome copy_text_out() {
  auto first = copy_selection_via_clipboard(450ms);
  if (auto* f = std::get_if<Failed>(&first)) return {"", "", f->text};
  // A selection of spaces alone is accepted here, but the whole field must hold something other
  // than space.
  if (auto& text = std::get<1>(first); text && !text->empty()) return {*text, "selection", std::nullopt};
  if (auto failure = input::press_key_combo("ctrl+a")) return {"", "", *failure};
  // Gives the application time to act on the key before the next copy asks for the selection.
  std::this_thread::sleep_for(80ms);
  auto all = copy_selection_via_clipboard(600ms);
  if (auto* f = std::get_if<Failed>(&all)) return {"", "", f->text};
  if (auto& text = std::get<1>(all); text && util::has_non_space(*text)) return {*text, "all", std::nullopt};
  return {"", "", no_text_message()};
}

// With no focused window this is false, and the capture goes ahead.
bool focused_on_terminal() {
  auto focused = input::focused_client_window();
  return focused && agent::classify_app_kind(focused->process) == "terminal";
}

ScrivoCapture take_capture(const std::string& app_title) {
  // Comes before the clipboard is touched or any key is sent, since the Ctrl+C itself would do the
  // harm.
  if (focused_on_terminal()) return {"", "selection", app_title, kTerminalError};
  std::this_thread::sleep_for(250ms);
  auto saved = clipboard::save_contents(kSaveLimit, kSaveBytes);
  // Borrowing a clipboard that cannot be put back would lose its content.
  if (saved.state == clipboard::Snapshot::State::Unreadable) return {"", "selection", app_title, clipboard_kept_message()};
  Outcome out = copy_text_out();
  // Restored before the error is looked at: a failed copy may already have put the marker on the
  // clipboard.
  clipboard::restore_contents(saved);
  if (out.error) return {"", "selection", app_title, out.error};
  // Must be read before to_lf removes the evidence. One CR LF is enough, so a text with mixed
  // breaks is pasted back with CR LF throughout.
  crlf_seen = out.text.find("\r\n") != std::string::npos;
  return {to_lf(out.text), out.scope, app_title, std::nullopt};
}

void show_beside_pointer(Window& w) {
  w.set_always_on_top(true);
  auto [cx, cy] = input::get_cursor_position();
  auto monitor = platform::monitor_at_point(cx, cy);
  // The pointer can be on no known monitor; without a primary one either, the window shows
  // wherever it is.
  if (!monitor) monitor = platform::primary_monitor();
  if (monitor) {
    auto size = w.outer_size_physical();
    // Stands in for a window that reports no size yet, so that it can still be kept inside the
    // monitor.
    if (size.width <= 0 || size.height <= 0) size = {460, 520};
    auto spot = scrivo_spot(cx, cy, size.width, size.height, *monitor);
    w.set_outer_position(spot.x, spot.y);
  }
  w.show();
  w.set_focus();
  lifecycle::apply_window_effects(w);
}

void hide_scrivo_window(platform::App& app) {
  platform::ask_window(app, "scrivo", [](Window& w) { w.hide(); });
}

// The window is hidden first and given 250 ms to let go of the focus, so that the text does not go
// to the window itself. Exceptions and a returned failure both reach the page as a CommandError.
void paste_checked_text(platform::App& app, const std::string& text) {
  if (text.empty()) throw CommandError("Nothing to apply.");
  hide_scrivo_window(app);
  std::string pasted = crlf_seen ? to_crlf(text) : text;
  input::InputError failure;
  try {
    std::this_thread::sleep_for(250ms);
    failure = input::paste_text(pasted);
  } catch (const std::exception& e) {
    throw CommandError(std::string("Task failed: ") + e.what());
  }
  if (failure) throw CommandError(*failure);
}

struct ScrivoApplyArgs {
  std::string text;
};
const dispatch::Fields<ScrivoApplyArgs>& record_fields(const ScrivoApplyArgs*) {
  static const dispatch::Fields<ScrivoApplyArgs> fields{"ScrivoApplyArgs", {{"text", &ScrivoApplyArgs::text}}};
  return fields;
}

// The exchange empties the slot under its lock, so each capture is handed out once and a second
// call gets nothing.
std::optional<ScrivoCapture> take_pending() {
  auto& p = pending();
  std::lock_guard lock(p.lock);
  return std::exchange(p.capture, std::nullopt);
}

}  // namespace

const dispatch::Fields<ScrivoCapture>& record_fields(const ScrivoCapture*) {
  using C = ScrivoCapture;
  static const dispatch::Fields<C> fields{"ScrivoCapture",
                                          {{"text", &C::text},
                                           {"scope", &C::scope, dispatch::literal(kScrivoScope)},
                                           {"app", &C::app},
                                           {"error", &C::error}}};
  return fields;
}

std::string to_lf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    // Skips the LF of a pair, which would otherwise give a second break: "a\r\nb\rc" becomes
    // "a\nb\nc".
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

std::string to_crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The CR of a pair is dropped because the LF after it brings its own, so "a\r\nb\nc" becomes
    // "a\r\nb\r\nc" with no doubled CR. A lone CR is kept as it is.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

Spot scrivo_spot(std::int32_t cursor_x, std::int32_t cursor_y, std::int32_t w, std::int32_t h,
                 const platform::Monitor& m) {
  // Works in 64 bits so that the sums cannot overflow. With the pointer at x 1800 on a 1920 px
  // monitor starting at 0, a 460 px window wants 1818 and gets 1920 - 460 - 8 = 1452.
  auto fit = [](std::int64_t want, std::int64_t start, std::int64_t length, std::int64_t side) {
    // The max keeps high from falling below low, which std::clamp does not allow; a window larger
    // than the monitor starts 8 px in.
    std::int64_t low = start + 8, high = std::max(low, start + length - side - 8);
    return std::int32_t(std::clamp(want, low, high));
  };
  return {fit(std::int64_t(cursor_x) + 18, m.x, m.width, w), fit(std::int64_t(cursor_y) + 26, m.y, m.height, h)};
}

void scrivo_capture(platform::App& app, const std::string& app_title) {
  ScrivoCapture capture = take_capture(app_title);
  {
    auto& p = pending();
    std::lock_guard lock(p.lock);
    // Stored before the window is shown, so that a page that asks as soon as it opens finds the
    // capture.
    p.capture = capture;
  }
  // Without the window no event is sent, but the capture stays in the slot.
  if (!platform::ask_window(app, "scrivo", show_beside_pointer)) return;
  dispatch::emit_to(app, {platform::EventTarget::Kind::Window, "scrivo"}, kScrivoCapture, capture);
}

void register_scrivo_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  // scrivo_apply sleeps before it pastes, so it is kept off the GUI thread; the other two return
  // quickly.
  dispatch::register_commands({
      dispatch::command("scrivo_apply", Thread::Blocking,
                        [](Invocation& inv, const ScrivoApplyArgs& a) { paste_checked_text(inv.app(), a.text); }),
      dispatch::command("scrivo_pending", Thread::Gui, take_pending),
      dispatch::command("scrivo_hide", Thread::Gui, [](Invocation& inv) { hide_scrivo_window(inv.app()); }),
  });
}

}  // namespace trovik::scrivo

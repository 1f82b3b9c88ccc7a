/*
 * Writes, reads and clears the system clipboard's text through GTK, running the GTK calls on the
 * GUI side while the caller waits. One read waits without a limit of its own; the other gives up
 * after a given time and leaves the request to finish alone. A shared flag notes that this process
 * has put text there, and an exit step uses it to decide whether to hand the text over. The tool
 * function builds on these and turns their failures into JSON.
 */
#include "clipboard/clipboard.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "dispatch/lifecycle.hpp"
#include "runtime/runtime.hpp"
#include "util/text.hpp"

namespace trovik::clipboard {
namespace {

constexpr std::size_t kToolTextLimit = 20'000;
// Atomic because GUI tasks, note_owned and the exit step may touch it from different threads.
std::atomic<bool> owned{false};

// Writes `failure` only when it returns null, so callers can take an empty string as success.
GtkClipboard* system_clipboard(std::string& failure) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) {
    failure = "no display";
    return nullptr;
  }
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (!clipboard) failure = "no clipboard";
  return clipboard;
}

// The limit counts characters, and the cut falls at a character's first byte, so none is split.
// With limit 3, "añbcd" is cut at byte 4 to "añb", and the note gives a total of 5. Counting goes
// on past the cut for that total.
std::string truncate_with_total(const std::string& text, std::size_t limit) {
  std::size_t count = 0, cut = std::string::npos;
  util::for_each_char(text, [&](char32_t, std::string_view bytes) {
    if (count == limit && cut == std::string::npos) cut = static_cast<std::size_t>(bytes.data() - text.data());
    ++count;
  });
  if (count <= limit) return text;
  return text.substr(0, cut) + "\n\u2026[truncated, " + std::to_string(count) + " chars total]";
}

}  // namespace

// The returned string is the error; nothing means success.
std::optional<std::string> set_text(const std::string& text) {
  std::string failure;
  runtime::on_gui_wait([&] {
    GtkClipboard* clipboard = system_clipboard(failure);
    if (!clipboard) return;
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    // No list of targets stands for all formats. Without this call the store at exit would have
    // nothing it may hand over.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    owned = true;
  }, "setting the clipboard");
  if (failure.empty()) return std::nullopt;
  return failure;
}

// An empty result can mean empty text or content that is not text; only a missing display or
// clipboard throws.
std::string read_text() {
  std::string failure, text;
  runtime::on_gui_wait([&] {
    GtkClipboard* clipboard = system_clipboard(failure);
    if (!clipboard) return;
    // Runs a nested loop until the owner answers; our own text comes at once.
    if (gchar* got = gtk_clipboard_wait_for_text(clipboard)) {
      text = got;
      g_free(got);
    }
  }, "reading the clipboard");
  if (!failure.empty()) throw std::runtime_error(failure);
  return text;
}

namespace {

// Shared by the waiting thread and the GTK callback. Either may finish first, so each holds a
// shared_ptr and the last one frees it.
struct PendingRead {
  std::mutex lock;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<std::string> text;
};

// Runs once per request and deletes the heap-held shared_ptr it was given, so each request needs a
// new one.
void on_contents(GtkClipboard*, GtkSelectionData* data, gpointer user) {
  auto* pending = static_cast<std::shared_ptr<PendingRead>*>(user);
  std::optional<std::string> text;
  // GTK reports a failed conversion as a negative length; zero is a valid, empty text.
  if (data && gtk_selection_data_get_length(data) >= 0) {
    const guchar* bytes = gtk_selection_data_get_data(data);
    text = std::string(reinterpret_cast<const char*>(bytes), std::size_t(gtk_selection_data_get_length(data)));
  }
  {
    std::lock_guard lock((*pending)->lock);
    (*pending)->text = std::move(text);
    (*pending)->done = true;
  }
  (*pending)->done_cv.notify_all();
  delete pending;
}

}  // namespace

// Not for the GUI thread: waiting there would hold up the loop that delivers another program's
// answer. Nothing is returned both on a time-out and when no text could be had.
std::optional<std::string> read_text_within(std::chrono::milliseconds limit) {
  auto pending = std::make_shared<PendingRead>();
  runtime::on_gui([pending] {
    std::string failure;
    GtkClipboard* clipboard = system_clipboard(failure);
    if (!clipboard) {
      // Takes the usual completion path, so the waiter wakes at once and not after the full limit.
      on_contents(nullptr, nullptr, new std::shared_ptr<PendingRead>(pending));
      return;
    }
    // An owner that never answers leaves this request to GTK's own time-out;
    // the reader has stopped waiting by then.
    gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("UTF8_STRING"), on_contents,
                                   new std::shared_ptr<PendingRead>(pending));
  }, "reading the clipboard");
  std::unique_lock lock(pending->lock);
  // The predicate covers an answer that came before the wait began, as well as spurious wake-ups.
  if (!pending->done_cv.wait_for(lock, limit, [&] { return pending->done; })) return std::nullopt;
  return pending->text;
}

std::optional<std::string> clear() {
  std::string failure;
  runtime::on_gui_wait([&] {
    GtkClipboard* clipboard = system_clipboard(failure);
    if (!clipboard) return;
    // Clearing drops only our own ownership: take it first.
    gtk_clipboard_set_text(clipboard, "", 0);
    gtk_clipboard_clear(clipboard);
    owned = false;
  }, "clearing the clipboard");
  if (failure.empty()) return std::nullopt;
  return failure;
}

nlohmann::json tool_clipboard(const std::optional<std::string>& text) {
  if (text) {
    // Text that is not valid UTF-8 has no reliable character count, so its bytes are counted. A
    // valid "é" counts as 1 though it takes two bytes.
    std::size_t count = util::is_valid_utf8(*text) ? util::char_count(*text) : text->size();
    if (auto failure = set_text(*text)) return {{"error", "clipboard error: " + *failure}};
    return {{"result", "Copied " + std::to_string(count) + " characters to the clipboard."}};
  }
  std::string got;
  try {
    got = util::lossy_utf8(read_text());
  } catch (const std::exception& e) {
    return {{"error", std::string("clipboard unavailable: ") + e.what()}};
  }
  // Text of white space alone is reported as empty too.
  if (util::trim_unicode(got).empty())
    return {{"result", "The clipboard is empty (or holds an image/files, not text)."}};
  return {{"result", truncate_with_total(got, kToolTextLimit)}};
}

void note_owned() { owned = true; }

void register_hand_over() {
  static std::atomic<bool> added{false};
  // The exchange lets only the first call through, even with several at once, so the step is added
  // once.
  if (added.exchange(true)) return;
  lifecycle::add_exit_step([] {
    // Content this process did not put there is not its own to store.
    if (!owned.load()) return;
    if (GdkDisplay* display = gdk_display_get_default())
      gtk_clipboard_store(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD));
  });
}

}  // namespace trovik::clipboard

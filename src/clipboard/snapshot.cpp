/*
 * Copies the selection in the forms its owner offers and later puts those forms back. Saving is a
 * chain of GTK callbacks: the target list comes first, then one request per target, each answer
 * starting the next, while the calling thread waits on a condition variable. Each pending request
 * holds its own shared_ptr to the Saving record, so the record survives a saver that gave up
 * early. Restoring takes the selection with a heap copy of the snapshot, which GTK reads at each
 * paste and releases through drop_forms.
 */
#include "clipboard/snapshot.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "clipboard/clipboard.hpp"
#include "runtime/runtime.hpp"

namespace trovik::clipboard {
namespace {

// Targets that are requests about the selection, not forms of its content.
bool is_meta_target(const std::string& name) {
  static const char* const kMeta[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
                                      "INSERT_SELECTION", "INSERT_PROPERTY"};
  return std::ranges::any_of(kMeta, [&](const char* m) { return name == m; });
}

// gdk_atom_name returns a fresh string that must go back through g_free, hence the copy.
std::string atom_name(GdkAtom atom) {
  gchar* name = gdk_atom_name(atom);
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

// One save in flight; the GUI thread's callbacks fill it in, the saver waits.
struct Saving {
  std::size_t max_bytes = 0;
  std::mutex lock;
  std::condition_variable done_cv;
  bool done = false;
  // Set under `lock`; on_form reads it to end the chain, so a slow owner gets no further requests
  // after a timeout.
  bool abandoned = false;  // the saver stopped waiting
  std::size_t total = 0;
  std::vector<GdkAtom> targets;
  std::size_t next = 0;
  Snapshot result;
};
using SavingPtr = std::shared_ptr<Saving>;

// The state is written before `done` under the lock, so a woken saver sees a complete result.
// Callers must not hold the lock, which is not recursive.
void finish(const SavingPtr& s, Snapshot::State state) {
  {
    std::lock_guard guard(s->lock);
    s->result.state = state;
    s->done = true;
  }
  s->done_cv.notify_all();
}

void request_next(GtkClipboard* clipboard, SavingPtr s);

// `user` is a heap-allocated SavingPtr made for this one request; it is taken over and deleted
// before any early return.
void on_form(GtkClipboard* clipboard, GtkSelectionData* data, gpointer user) {
  SavingPtr s = std::move(*static_cast<SavingPtr*>(user));
  delete static_cast<SavingPtr*>(user);
  {
    std::lock_guard guard(s->lock);
    if (s->abandoned) return;
  }
  // An advertised target the owner cannot convert is left out.
  if (data && gtk_selection_data_get_length(data) >= 0) {
    auto length = std::size_t(gtk_selection_data_get_length(data));
    s->total += length;
    // The sum over all forms counts: with a limit of 100, forms of 60 and 50 bytes give 110 and
    // end the save before the second is copied. Exactly 100 still passes.
    if (s->total > s->max_bytes) return finish(s, Snapshot::State::Unreadable);
    const guchar* bytes = gtk_selection_data_get_data(data);
    s->result.forms.push_back({atom_name(gtk_selection_data_get_target(data)),
                               atom_name(gtk_selection_data_get_data_type(data)),
                               gtk_selection_data_get_format(data),
                               std::string(reinterpret_cast<const char*>(bytes), length)});
  }
  request_next(clipboard, std::move(s));
}

void request_next(GtkClipboard* clipboard, SavingPtr s) {
  if (s->next == s->targets.size())
    return finish(s, s->result.forms.empty() ? Snapshot::State::Empty : Snapshot::State::Held);
  // `next` moves on before the request goes out, so the answer continues with the following
  // target.
  GdkAtom target = s->targets[s->next++];
  gtk_clipboard_request_contents(clipboard, target, on_form, new SavingPtr(std::move(s)));
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint n, gpointer user) {
  SavingPtr s = std::move(*static_cast<SavingPtr*>(user));
  delete static_cast<SavingPtr*>(user);
  // A null list adds no targets, and request_next then finishes at once as Empty.
  for (gint i = 0; atoms && i < n; ++i)
    if (!is_meta_target(atom_name(atoms[i]))) s->targets.push_back(atoms[i]);
  request_next(clipboard, std::move(s));
}

GtkClipboard* system_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
}

void serve_form(GtkClipboard*, GtkSelectionData* data, guint index, gpointer user) {
  const auto& forms = static_cast<const Snapshot*>(user)->forms;
  if (index >= forms.size()) return;
  const Form& f = forms[index];
  gtk_selection_data_set(data, gdk_atom_intern(f.type.c_str(), FALSE), f.format,
                         reinterpret_cast<const guchar*>(f.bytes.data()), gint(f.bytes.size()));
}

void drop_forms(GtkClipboard*, gpointer user) { delete static_cast<Snapshot*>(user); }

}  // namespace

Snapshot save_contents(std::chrono::milliseconds limit, std::size_t max_bytes) {
  auto s = std::make_shared<Saving>();
  s->max_bytes = max_bytes;
  runtime::on_gui([s] {
    GtkClipboard* clipboard = system_clipboard();
    if (!clipboard) return finish(s, Snapshot::State::Empty);
    gtk_clipboard_request_targets(clipboard, on_targets, new SavingPtr(s));
  }, "saving the clipboard");
  std::unique_lock guard(s->lock);
  // The predicate also covers a save that finished before the wait began.
  if (!s->done_cv.wait_for(guard, limit, [&] { return s->done; })) {
    s->abandoned = true;
    return {Snapshot::State::Unreadable, {}};
  }
  return std::move(s->result);
}

std::optional<std::string> restore_contents(const Snapshot& saved) {
  // The state decides as well as the list: an Unreadable snapshot can carry the forms read before
  // the limit was passed, and it clears the clipboard too.
  if (saved.state != Snapshot::State::Held || saved.forms.empty()) return clear();
  std::optional<std::string> failure;
  runtime::on_gui_wait([&] {
    GtkClipboard* clipboard = system_clipboard();
    if (!clipboard) {
      failure = "no clipboard";
      return;
    }
    std::vector<GtkTargetEntry> entries;
    // The index travels as the entry's info value and comes back to serve_form as `index`, so both
    // must use the same order of forms.
    for (std::size_t i = 0; i < saved.forms.size(); ++i)
      entries.push_back({const_cast<gchar*>(saved.forms[i].target.c_str()), 0, guint(i)});
    auto* kept = new Snapshot(saved);
    if (!gtk_clipboard_set_with_data(clipboard, entries.data(), guint(entries.size()), serve_form, drop_forms, kept)) {
      // When GTK refuses, it does not call drop_forms, so the copy is freed here.
      delete kept;
      failure = "the clipboard refused the content";
      return;
    }
    // A null target list lets the clipboard manager store every form.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    note_owned();
  }, "restoring the clipboard");
  return failure;
}

}  // namespace trovik::clipboard

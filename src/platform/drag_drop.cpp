#include "platform/drag_drop.hpp"

#include <gtk/gtk.h>

#include "platform/app.hpp"

namespace trovik::platform {
namespace {

struct DropState {
  App* app = nullptr;
  std::string label;
  std::vector<std::string> paths;
  bool have_data = false;
  bool entered = false;
  bool drop_pending = false;
  guint leave_source = 0;

  // Without paths the payload is JSON null, as for leave.
  void send(const char* what, bool with_paths, int x = 0, int y = 0) {
    nlohmann::json payload = nullptr;
    if (with_paths) payload = {{"paths", paths}, {"position", {{"x", x}, {"y", y}}}};
    app->emit_to({EventTarget::Kind::Webview, label}, std::string("trovik://drag-") + what, payload);
  }
  // Leaves leave_source alone: on_drop and the timer callback clear that id themselves.
  void reset() {
    paths.clear();
    have_data = entered = drop_pending = false;
  }
};

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// Only drags that come from outside our process and carry URIs are ours;
// everything else stays with the page.
bool is_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;
  return g_list_find(gdk_drag_context_list_targets(context), uri_list()) != nullptr;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!is_file_drag(context)) return FALSE;
  // A motion within the delay means the drag is still here, so the pending leave is cancelled.
  if (s.leave_source) {
    g_source_remove(s.leave_source);
    s.leave_source = 0;
  }
  // Until the data is there no event goes out; on_data sends enter once it has the paths.
  if (!s.have_data) {
    gtk_drag_get_data(widget, context, uri_list(), time);
  } else if (!s.entered) {
    s.entered = true;
    s.send("enter", true, x, y);
  } else {
    s.send("over", true, x, y);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection, guint,
             guint time, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!is_file_drag(context)) return;
  // The page must not see this drop as browser data.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  // With no URIs, or none that name a local file, paths stays empty and the events are still sent.
  s.paths = paths_from_uri_list(uris);
  s.have_data = true;
  if (!s.entered) {
    s.entered = true;
    s.send("enter", true, x, y);
  }
  // The drop came before its data, so it is completed here, after enter, and the page sees both in
  // order.
  if (s.drop_pending) {
    s.send("drop", true, x, y);
    // FALSE tells the source not to delete the dragged files.
    gtk_drag_finish(context, TRUE, FALSE, time);
    s.reset();
  }
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!is_file_drag(context)) return FALSE;
  // Without this the timer would fire after the drop and could report a leave for it.
  if (s.leave_source) {
    g_source_remove(s.leave_source);
    s.leave_source = 0;
  }
  // Returning TRUE accepts the drop; on_data finishes it when the paths arrive.
  if (!s.have_data) {
    s.drop_pending = true;
    gtk_drag_get_data(widget, context, uri_list(), time);
    return TRUE;
  }
  s.send("drop", true, x, y);
  gtk_drag_finish(context, TRUE, FALSE, time);
  s.reset();
  return TRUE;
}

// GTK sends a leave just before every drop, so a leave only counts when no
// drop follows it at once.
void on_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!is_file_drag(context) || !s.entered || s.leave_source) return;
  s.leave_source = g_timeout_add(50, [](gpointer p) -> gboolean {
    auto& st = *static_cast<DropState*>(p);
    // The source ends with this call, so its id must not stay behind for a later g_source_remove.
    st.leave_source = 0;
    if (!st.drop_pending) {
      st.send("leave", false);
      st.reset();
    }
    return G_SOURCE_REMOVE;
  }, &s);
}

}  // namespace

std::vector<std::string> paths_from_uri_list(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) continue;
    paths.emplace_back(path);
    g_free(path);
  }
  return paths;
}

void handle_file_drops(App& app, WebKitWebView* view, const std::string& label) {
  auto* state = new DropState;
  state->app = &app;
  state->label = label;
  // The view owns the state and deletes it with itself; the App is only pointed to and must
  // outlive the view.
  g_object_set_data_full(G_OBJECT(view), "trovik-drop-state", state,
                         [](gpointer p) { delete static_cast<DropState*>(p); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
}

}  // namespace trovik::platform

/*
 * Shows native GTK file choosers for page calls and answers them later, from a signal handler.
 * DialogPlugin::handle reads the options, sets up the chooser and returns while it is still open;
 * on_response runs when the user is done, resolves the call and frees what handle allocated. A
 * Pending record of its own carries each dialog's state from one to the other.
 */
#include "platform/plugins/dialog.hpp"

#include <gtk/gtk.h>

#include <filesystem>

#include "platform/file_access.hpp"
#include "platform/window.hpp"
#include "util/json_text.hpp"

namespace trovik::platform {

namespace dialog {

// An empty extension or "*" matches every file. Letters become two-letter sets and other
// characters stay: "mp3" gives "*.[mM][pP]3".
std::string extension_pattern(const std::string& extension) {
  if (extension.empty() || extension == "*") return "*";
  std::string glob = "*.";
  for (char c : extension) {
    char lo = g_ascii_tolower(c), up = g_ascii_toupper(c);
    if (lo != up) {
      glob += '[';
      glob += lo;
      glob += up;
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Inside brackets a glob character stands for itself, so "*" becomes "[*]" rather than a
      // wildcard.
      glob += '[';
      glob += c;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

}  // namespace dialog

namespace {

using nlohmann::json;

// Lives from handle() to on_response(). `chooser` holds the one reference that
// gtk_file_chooser_native_new returned.
struct Pending {
  GtkFileChooserNative* chooser;
  std::shared_ptr<Responder> responder;
  bool multiple;
  bool directory;
};

// A missing key or a value of another type, such as 1 or "true", counts as false, so get<bool>
// can't throw on page input.
bool flag(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

void add_filters(GtkFileChooser* chooser, const json& options) {
  auto filters = options.find("filters");
  if (filters == options.end() || !filters->is_array()) return;
  for (const auto& f : *filters) {
    // Entries of the wrong type are skipped one by one, so the well-formed filters still appear.
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name = util::json_text_or(f, "name");
    if (!name.empty()) gtk_file_filter_set_name(filter, name.c_str());
    if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array())
      for (const auto& e : *ext)
        if (e.is_string()) gtk_file_filter_add_pattern(filter, dialog::extension_pattern(e.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

void on_response(GtkNativeDialog*, gint response, gpointer data) {
  // Takes back the record handle() allocated, so it is freed on every way out.
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(p->chooser);
  // Stays null unless the user accepts, which is how a cancelled dialog is answered.
  json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    json paths = json::array();
    // The list and its strings belong to the caller: each path is freed in the loop once the JSON
    // holds a copy, the nodes after it.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* l = files; l; l = l->next) {
      const char* path = static_cast<char*>(l->data);
      // What the user picked, the pages may then show through the file URL.
      // A file still to be saved isn't there yet, so it isn't added.
      if (p->directory)
        allow_folder(path);
      else
        allow_file(path);
      paths.push_back(path);
      g_free(l->data);
    }
    g_slist_free(files);
    if (p->multiple)
      result = paths;
    else if (!paths.empty())
      result = paths[0];
  }
  p->responder->resolve(result);
  // Gives up the reference from handle(). It comes last because `chooser` is the same object.
  g_object_unref(p->chooser);
}

class DialogPlugin : public Plugin {
 public:
  std::string name() const override { return "dialog"; }

  bool handle(App& app, const std::string& command, InvokeCall& call) override {
    if (command != "open" && command != "save") return false;
    bool save = command == "save";
    // The options may sit under "options" or be the payload itself.
    json options = call.payload.is_object() && call.payload.contains("options") && call.payload["options"].is_object()
                       ? call.payload["options"]
                       : call.payload;
    // Any other payload becomes an empty object, so the lookups below find nothing and the
    // defaults apply.
    if (!options.is_object()) options = json::object();
    // Saving answers a single file path, so both flags are ignored for it.
    bool directory = !save && flag(options, "directory");
    bool multiple = !save && flag(options, "multiple");
    std::string title = util::json_text_or(options, "title");
    if (title.empty()) title = save ? "Save File" : (directory ? "Select Folder" : "Open File");

    // Without a matching window the dialog opens with no parent.
    Window* w = app.window(call.window_label);
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        title.c_str(), w ? w->gtk_window() : nullptr, action, save ? "_Save" : (directory ? "_Select" : "_Open"),
        "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    add_filters(chooser, options);

    std::string start = util::json_text_or(options, "defaultPath");
    if (!start.empty()) {
      std::error_code ec;
      std::filesystem::path path(start);
      // With an error code the check doesn't throw; a path that can't be read counts as no
      // directory.
      if (std::filesystem::is_directory(path, ec)) {
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
      } else if (save) {
        // "/tmp/out/a.txt" opens /tmp/out with "a.txt" as the suggested name; a bare "a.txt" has
        // no parent and sets the name alone.
        if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
      } else if (std::filesystem::exists(path, ec)) {
        gtk_file_chooser_set_filename(chooser, start.c_str());
      } else if (path.has_parent_path()) {
        // The file to open doesn't exist, so only its folder is used.
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      }
    }
    // Ownership passes to on_response here; this function must not touch `pending` after the
    // dialog is shown.
    auto* pending = new Pending{native, call.responder, multiple, directory};
    g_signal_connect(native, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace trovik::platform

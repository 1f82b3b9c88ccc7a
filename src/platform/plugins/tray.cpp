/*
 * Puts an icon with a menu into the desktop's tray through an indicator library opened at run
 * time. create_tray() has an AppTray built on the GUI thread: first the menu, then the icon file,
 * then the indicator, then a TrayRegistration that reports through on_host whether a host shows
 * it. Menu choices travel from GTK through a Choice to on_menu. Without the library the object
 * still exists and has its menu, but there is no indicator and on_host gets false. A bad item, a
 * bad image or an icon file that can't be written throws before the library is loaded.
 */
#include "platform/plugins/tray.hpp"

#include <dlfcn.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>

#include "platform/plugins/tray_registration.hpp"
#include "runtime/runtime.hpp"
#include "util/log.hpp"

namespace trovik::platform {
namespace {

// The few entry points of libappindicator's C API, declared here because the
// library is opened at run time (its -dev package is not needed).
struct Indicator {
  using New = gpointer (*)(const gchar* id, const gchar* icon_name, int category, const gchar* theme_path);
  New new_with_path;
  void (*set_status)(gpointer, int);
  void (*set_menu)(gpointer, GtkMenu*);
  void (*set_title)(gpointer, const gchar*);
  void (*set_icon_full)(gpointer, const gchar*, const gchar*);
};
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

// The first call loads the library, and later calls get the same outcome, good or bad, without
// another attempt. On failure `error` gets the stored text; otherwise it is left alone.
const Indicator* load_indicator(std::string& error) {
  static std::string load_error;
  static const Indicator* lib = []() -> const Indicator* {
    void* h = nullptr;
    for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
      // The first library that opens wins. Reasons for names that failed are joined with "; ".
      if ((h = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
      if (!load_error.empty()) load_error += "; ";
      load_error += dlerror();
    }
    if (!h) return nullptr;
    auto* lib = new Indicator;
    bool ok = true;
    // Only the first missing function is named, and its message replaces any text left by a
    // library name that didn't open.
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
      if (!fn && ok) {
        ok = false;
        load_error = std::string("the indicator library lacks ") + name;
      }
    };
    get(lib->new_with_path, "app_indicator_new_with_path");
    get(lib->set_status, "app_indicator_set_status");
    get(lib->set_menu, "app_indicator_set_menu");
    get(lib->set_title, "app_indicator_set_title");
    get(lib->set_icon_full, "app_indicator_set_icon_full");
    if (!ok) {
      delete lib;
      return nullptr;
    }
    return lib;
  }();
  if (!lib) error = load_error;
  return lib;
}

// A floating GTK widget taken over and destroyed with its owner.
class OwnedWidget {
 public:
  explicit OwnedWidget(GtkWidget* w) : widget_(GTK_WIDGET(g_object_ref_sink(w))) {}
  ~OwnedWidget() {
    // Destroying makes other holders let go of the widget; dropping our reference alone would
    // leave it alive while anyone else held one.
    gtk_widget_destroy(widget_);
    g_object_unref(widget_);
  }
  OwnedWidget(const OwnedWidget&) = delete;
  OwnedWidget& operator=(const OwnedWidget&) = delete;
  GtkWidget* get() const { return widget_; }

 private:
  GtkWidget* widget_;
};

struct GErrorText {
  GError* error = nullptr;
  ~GErrorText() { g_clear_error(&error); }
  std::string text() const { return error ? error->message : "unknown error"; }
};

// gdk-pixbuf shows a cut-off PNG as far as it goes; a whole one ends with
// the IEND chunk and its fixed CRC.
bool ends_whole(const std::vector<unsigned char>& png) {
  static const unsigned char iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  return png.size() >= sizeof iend && std::equal(std::end(iend) - sizeof iend, std::end(iend), png.end() - sizeof iend);
}

GdkPixbuf* decode_png(const std::vector<unsigned char>& png) {
  if (!png.empty() && !ends_whole(png)) throw std::runtime_error("failed to decode the tray icon image: it ends early");
  GErrorText e;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &e.error);
  // A loader has to be closed even after a failed write. The first error is kept: close then gets
  // no place to store a second one, and `&& ok` stops a successful close from hiding the failed
  // write.
  ok = gdk_pixbuf_loader_close(loader, ok ? &e.error : nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf, so we take our own reference before letting the loader go.
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  if (!pixbuf) throw std::runtime_error("failed to decode the tray icon image: " + e.text());
  return pixbuf;
}

// The indicator names its icon by file, so the image goes to a private
// folder; the name follows the content because hosts cache icons by name.
std::pair<std::string, std::string> write_icon(const std::string& app_dir, GdkPixbuf* pixbuf,
                                               const std::vector<unsigned char>& png) {
  gchar* dir = g_build_filename(g_get_user_runtime_dir(), app_dir.c_str(), nullptr);
  std::string folder = dir;
  g_free(dir);
  gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, png.data(), png.size());
  // Uses 16 hex digits from the digest of the bytes passed in, not of the file saved below. The
  // same image therefore gives the same name and overwrites its own file.
  std::string name = std::string("tray-icon-") + std::string(digest).substr(0, 16);
  g_free(digest);
  std::string path = folder + "/" + name + ".png";
  GErrorText e;
  // Only saving sets a GError; when the folder can't be made, the text comes from errno.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0 ||
      !gdk_pixbuf_save(pixbuf, path.c_str(), "png", &e.error, nullptr))
    throw std::runtime_error("cannot write the tray icon to " + path + ": " + (e.error ? e.text() : g_strerror(errno)));
  // The folder becomes the indicator's icon theme path, and the name is an icon name, so it goes
  // without ".png".
  return {folder, name};
}

// Where the indicator serves its item: under its id with every character
// but letters and digits made '_'.
std::string item_path(std::string id) {
  // For example, "org.demo.app" gives "/org/ayatana/NotificationItem/org_demo_app".
  for (char& c : id)
    if (!g_ascii_isalnum(c)) c = '_';
  return "/org/ayatana/NotificationItem/" + id;
}

class AppTray final : public Tray, public std::enable_shared_from_this<AppTray> {
 public:
  AppTray(App& app, TrayConfig config) : config_(std::move(config)) {
    // If this or a later step throws before the indicator is made, the members' own destructors
    // clean up the menu.
    build_menu();
    g_autoptr(GdkPixbuf) pixbuf = decode_png(config_.icon_png);
    // This text names the icon folder and is also the indicator's id. item_path() derives the path
    // to register from it, so the id given to the library and the one used there must stay the
    // same.
    std::string app_dir = app.context().identifier.empty() ? "trovik" : app.context().identifier;
    auto icon = write_icon(app_dir, pixbuf, config_.icon_png);

    std::string error;
    const Indicator* lib = load_indicator(error);
    if (!lib) {
      util::log_warn("tray", "no tray icon: cannot load the indicator library (" + error + ")");
      if (config_.on_host) config_.on_host(false);
      return;
    }
    indicator_ =
        lib->new_with_path(app_dir.c_str(), icon.second.c_str(), kCategoryApplicationStatus, icon.first.c_str());
    if (!indicator_) throw std::runtime_error("cannot create the tray icon");
    lib->set_icon_full(indicator_, icon.second.c_str(), config_.tooltip.c_str());
    // The indicator protocol has no tooltip; hosts show the title instead.
    lib->set_title(indicator_, config_.tooltip.c_str());
    // Must exist before the signal is connected, because the handler uses registration_ without
    // testing it.
    registration_ = std::make_unique<TrayRegistration>(item_path(app_dir), config_.on_host);
    g_signal_connect(indicator_, "connection-changed", G_CALLBACK(+[](gpointer, gboolean connected, gpointer self) {
                       static_cast<AppTray*>(self)->registration_->set_confirmed(connected);
                       if (!connected) util::log_info("tray", "no tray host; the icon is not shown");
                     }),
                     this);
    lib->set_menu(indicator_, GTK_MENU(menu_.get()));
    lib->set_status(indicator_, kStatusActive);
  }

  ~AppTray() override {
    if (!indicator_) return;
    // The handler holds a bare `this`, so it is removed first in case someone else keeps the
    // indicator alive.
    g_signal_handlers_disconnect_matched(indicator_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    g_object_unref(indicator_);
  }

  void set_checked(const std::string& id, bool checked) override {
    // From another thread the call returns without waiting for the tick to change. The weak
    // pointer lets the job skip a tray that has gone meanwhile; it works only because
    // create_tray() makes the object through a shared_ptr.
    if (!runtime::is_gui_thread()) {
      runtime::on_gui([weak = weak_from_this(), id, checked] {
        if (auto self = weak.lock()) self->set_checked(id, checked);
      }, "a tray tick");
      return;
    }
    auto it = checks_.find(id);
    // Only check items are in the map, so unknown ids and those of plain items are ignored.
    if (it == checks_.end()) return;
    auto [item, handler] = it->second;
    // GTK reports a tick change as an activation; that is not the user's choice.
    g_signal_handler_block(item, handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
    g_signal_handler_unblock(item, handler);
  }

  GtkWidget* menu() const override { return menu_.get(); }

 private:
  // What one menu item's handler needs. The signal connection owns it and deletes it when the
  // connection ends. `tray` is a bare pointer, which holds because the tray destroys its menu as
  // it goes.
  struct Choice {
    AppTray* tray;
    std::string id;
  };

  void build_menu() {
    // Ids must be unique over plain and check items together; separators need none.
    std::set<std::string> ids;
    for (const auto& item : config_.items) {
      if (item.kind == TrayItem::Kind::Separator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), gtk_separator_menu_item_new());
        continue;
      }
      if (item.id.empty()) throw std::runtime_error("the tray menu item \"" + item.text + "\" has no id");
      if (!ids.insert(item.id).second) throw std::runtime_error("the tray menu id \"" + item.id + "\" is used twice");
      bool check = item.kind == TrayItem::Kind::Check;
      GtkWidget* widget = check ? gtk_check_menu_item_new_with_label(item.text.c_str())
                                : gtk_menu_item_new_with_label(item.text.c_str());
      // Done before the handler is connected, so the starting tick isn't reported as a choice.
      if (check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
      gulong handler = g_signal_connect_data(
          widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            auto* choice = static_cast<Choice*>(data);
            if (!choice->tray->config_.on_menu) return;
            // An exception must not pass through GTK's C code, so a failing handler ends in the
            // log.
            try {
              choice->tray->config_.on_menu(choice->id);
            } catch (const std::exception& e) {
              util::log_error("tray", std::string("the menu handler failed: ") + e.what());
            }
          }),
          new Choice{this, item.id}, [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); },
          GConnectFlags(0));
      if (check) checks_[item.id] = {widget, handler};
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), widget);
    }
    gtk_widget_show_all(menu_.get());
  }

  // Declared before menu_ and so destroyed after it, because the menu's handlers read it.
  TrayConfig config_;
  OwnedWidget menu_{gtk_menu_new()};
  gpointer indicator_ = nullptr;
  std::unique_ptr<TrayRegistration> registration_;
  // Each check item's widget and "activate" handler by item id. The widgets belong to the menu.
  std::map<std::string, std::pair<GtkWidget*, gulong>> checks_;
};

}  // namespace

std::shared_ptr<Tray> create_tray(App& app, TrayConfig config) {
  std::shared_ptr<Tray> tray;
  // The lambda captures locals by reference, which relies on this call waiting until it has run.
  runtime::on_gui_wait([&] { tray = std::make_shared<AppTray>(app, std::move(config)); }, "making the tray");
  return tray;
}

}  // namespace trovik::platform

/*
 * Tries to get the tray icon registered with the desktop's tray host and reports whether that
 * worked. When the watcher service appears on the session bus, a timer first leaves the indicator
 * time to be confirmed through set_confirmed(). If it isn't, check() queries the item on our own
 * connection and register_item() then gives its path to the watcher; a failure of either arms the
 * timer again, up to a limit. report() passes only changes on to on_host_.
 */
#include "platform/plugins/tray_registration.hpp"

#include "util/log.hpp"


namespace trovik::platform {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr guint kWaitSeconds = 2;
constexpr int kChecks = 5;  // tries while the item is not served or not taken

// Finishes a call and frees its result; false when it failed or was
// cancelled (the registration may be gone then).
bool finished(GObject* bus, GAsyncResult* result, std::string& failure) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply) {
    g_variant_unref(reply);
    return true;
  }
  // A cancelled call leaves `failure` empty, which tells the callback not to touch its
  // registration, since it is the destructor that cancels.
  bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  failure = cancelled ? "" : error->message;
  g_error_free(error);
  return false;
}

}  // namespace

TrayRegistration::TrayRegistration(std::string item_path, std::function<void(bool)> on_host)
    : item_path_(std::move(item_path)), cancel_(g_cancellable_new()), on_host_(std::move(on_host)) {
  watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection* bus, const gchar*, const gchar*, gpointer self) {
        static_cast<TrayRegistration*>(self)->watcher_appeared(bus);
      },
      +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<TrayRegistration*>(self)->watcher_vanished(); },
      this, nullptr);
}

TrayRegistration::~TrayRegistration() {
  // Watcher events and the timer end first, so nothing new can start; then calls in flight are
  // cancelled. Their callbacks still run later, but they see the cancellation and leave `self`
  // alone.
  g_bus_unwatch_name(watch_);
  stop();
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  if (bus_) g_object_unref(bus_);
}

void TrayRegistration::set_confirmed(bool confirmed) {
  report(confirmed);
  if (confirmed) stop();
}

void TrayRegistration::report(bool confirmed) {
  // Stored even when nothing is reported, because arm(), check() and register_item() test it.
  confirmed_ = confirmed;
  if (reported_ == int(confirmed)) return;
  reported_ = int(confirmed);
  if (on_host_) on_host_(confirmed);
}

void TrayRegistration::watcher_appeared(GDBusConnection* bus) {
  // The connection is kept from the first appearance, while each new appearance gets a fresh count
  // of tries.
  if (!bus_) bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  checks_ = 0;
  arm();
}

void TrayRegistration::watcher_vanished() {
  report(false);
  stop();
}

void TrayRegistration::arm() {
  // Allows one timer at a time. If each check fails at once, they start about 2, 4, 6, 8 and 10 s
  // after the watcher appears; after that, nothing is tried until it appears again.
  if (confirmed_ || timer_ || checks_ >= kChecks) return;
  timer_ = g_timeout_add_seconds(
      kWaitSeconds,
      +[](gpointer self) -> gboolean {
        // The source ends with this callback, so its id is cleared first. Otherwise arm() would
        // refuse a new timer and stop() would try to remove a source that has gone.
        static_cast<TrayRegistration*>(self)->timer_ = 0;
        static_cast<TrayRegistration*>(self)->check();
        return G_SOURCE_REMOVE;
      },
      this);
}

void TrayRegistration::stop() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
}

// The item answers on our own name before the watcher is pointed at it.
void TrayRegistration::check() {
  if (confirmed_ || !bus_) return;
  ++checks_;
  g_dbus_connection_call(
      bus_, g_dbus_connection_get_unique_name(bus_), item_path_.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, cancel_,
      +[](GObject* bus, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<TrayRegistration*>(data);
        std::string failure;
        if (finished(bus, result, failure))
          self->register_item();
        else if (!failure.empty())
          self->arm();
      },
      this);
}

void TrayRegistration::register_item() {
  // The indicator may have been confirmed while the query was under way.
  if (confirmed_) return;
  g_dbus_connection_call(
      bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", item_path_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, cancel_,
      +[](GObject* bus, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<TrayRegistration*>(data);
        std::string failure;
        if (finished(bus, result, failure)) {
          self->report(true);
        } else if (!failure.empty()) {
          util::log_warn("tray", "the tray host did not take the icon: " + failure);
          // The next round starts with the query again and counts as another try.
          self->arm();
        }
      },
      this);
}

}  // namespace trovik::platform

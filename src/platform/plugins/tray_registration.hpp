#pragma once
// Makes sure the desktop's tray watcher has the icon. The indicator library
// asks the watcher for it before holding its own bus connection when the
// watcher's name lookup answers first (a busy start-up), and then never
// registers; the icon is served all the same. A watcher that has not
// confirmed the icon a while after it appeared is asked here, once the item
// answers on the bus.
#include <gio/gio.h>

#include <functional>
#include <string>

namespace trovik::platform {

class TrayRegistration {
 public:
  // `item_path`: where the indicator serves the item on our bus name.
  // `on_host` hears whether a watcher holds the icon, each time that changes.
  TrayRegistration(std::string item_path, std::function<void(bool)> on_host);
  ~TrayRegistration();
  TrayRegistration(const TrayRegistration&) = delete;
  TrayRegistration& operator=(const TrayRegistration&) = delete;

  // The indicator's own report: the watcher took the icon, or it is gone.
  void set_confirmed(bool confirmed);

 private:
  void watcher_appeared(GDBusConnection* bus);
  void watcher_vanished();
  void arm();
  void check();
  void register_item();
  void stop();
  void report(bool confirmed);

  std::string item_path_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancel_ = nullptr;  // the calls under way
  guint watch_ = 0;
  guint timer_ = 0;
  int checks_ = 0;
  bool confirmed_ = false;
  std::function<void(bool)> on_host_;
  int reported_ = -1;  // the last state told, -1 before any
};

}  // namespace trovik::platform

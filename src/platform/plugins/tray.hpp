#pragma once
// The tray icon and its menu, shown through libayatana-appindicator3 (or
// libappindicator3) loaded at run time.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace trovik::platform {

struct TrayItem {
  enum class Kind { Item, Check, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool checked = false;
};

struct TrayConfig {
  std::vector<unsigned char> icon_png;  // 32 x 32 RGBA PNG
  std::string tooltip;
  std::vector<TrayItem> items;                         // display order
  std::function<void(const std::string& id)> on_menu;  // GUI thread
  // Whether a tray host shows the icon, each time that changes; GUI thread.
  // Until the first report there is none.
  std::function<void(bool shown)> on_host;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Changes the tick without reporting a menu choice.
  virtual void set_checked(const std::string& id, bool checked) = 0;
  // The GtkMenu the icon shows, items in display order. GUI thread only.
  virtual GtkWidget* menu() const = 0;
};

// Builds the menu and icon on the GUI thread. Throws std::runtime_error with
// the text of the first item, image or icon that cannot be made. A desktop
// with no tray host is no failure.
std::shared_ptr<Tray> create_tray(App& app, TrayConfig config);

}  // namespace trovik::platform

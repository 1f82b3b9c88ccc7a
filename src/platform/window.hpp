#pragma once
// One window of the window table: a GTK window holding one webview.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/config.hpp"
#include "platform/monitors.hpp"

namespace trovik::platform {

class App;
enum class WindowEvent;

class Window {
 public:
  Window(App& app, WindowConfig config, WebKitWebView* view);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return config_.label; }
  const WindowConfig& config() const { return config_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* webview() const { return view_; }

  // GUI thread only; callers elsewhere go through runtime::on_gui.
  void show();
  void hide();
  void set_focus();
  void minimize();
  void unminimize();
  void maximize();
  void unmaximize();
  void toggle_maximize();
  void center();
  void set_size(int width, int height);
  void set_position(int x, int y);
  void set_always_on_top(bool on);
  void set_skip_taskbar(bool skip);
  void set_title(const std::string& title);
  void start_dragging();
  void start_resize_dragging(GdkWindowEdge edge);
  void set_zoom(double level);

  bool is_visible() const;
  bool is_maximized() const;
  bool is_minimized() const;
  bool is_focused() const;
  Size inner_size() const;
  Size outer_size() const;
  std::pair<int, int> position() const;
  std::string title() const;
  double scale_factor() const;
  // The same in the desktop's physical pixels.
  std::pair<int, int> physical_position() const;
  void set_physical_position(int x, int y);
  Size physical_outer_size() const;
  std::optional<Monitor> current_monitor() const;

  // Internal to the platform layer.
  void app_event(WindowEvent e);
  void track_state(GdkWindowState state);

 private:
  void apply_config();

  App& app_;
  WindowConfig config_;
  GtkWindow* window_;
  WebKitWebView* view_;
  bool maximized_ = false;
  bool minimized_ = false;
};

}  // namespace trovik::platform

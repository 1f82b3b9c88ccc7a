#pragma once
// One window of the window table: a GTK window holding one webview.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <string>

#include "platform/config.hpp"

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
  // Logical pixels. A size below the table's minimum lowers the minimum hint
  // (the minimum only limits the user's dragging); a later size that reaches
  // the minimum on both sides puts it back.
  void set_size(int width, int height);
  void set_position(int x, int y);
  // The top-left corner of the frame, in physical pixels.
  void set_outer_position(int x, int y);
  // Keeping a window out of screen captures: false when the display server
  // offers no way to (X11 and Wayland here).
  bool set_content_protection(bool on);
  void set_always_on_top(bool on);
  void set_skip_taskbar(bool skip);
  void set_title(const std::string& title);
  void start_dragging();
  void start_resize_dragging(GdkWindowEdge edge);
  void set_zoom(double level);

  bool is_visible() const;
  // Whether the window is shown, from any thread: what the last show or
  // hide of it left.
  bool shown() const { return shown_; }
  bool is_maximized() const;
  bool is_minimized() const;
  bool is_focused() const;
  Size inner_size() const;
  Size outer_size() const;
  std::pair<int, int> position() const;
  // The frame in physical pixels; the position and the size are the ones
  // last asked for until the window manager has carried them out.
  std::pair<int, int> outer_position() const;
  Size outer_size_physical() const;
  std::string title() const;
  double scale_factor() const;

  // Internal to the platform layer.
  void app_event(WindowEvent e);
  void track_state(GdkWindowState state);
  void track_configure(int x, int y, int width, int height);

 private:
  void apply_config();
  void set_min_hint(std::optional<Size> min);

  App& app_;
  std::atomic<bool> shown_{false};
  WindowConfig config_;
  GtkWindow* window_;
  WebKitWebView* view_;
  bool maximized_ = false;
  bool minimized_ = false;
  bool min_lowered_ = false;
  std::optional<Size> asked_size_;
  std::optional<std::pair<int, int>> asked_position_;  // logical
  std::pair<int, int> last_configured_position_{0, 0};
  Size last_configured_size_;
};

}  // namespace trovik::platform

/*
 * Wraps one GTK top-level window and its web view, and remembers what the window manager has not
 * yet carried out. The constructor applies the config, connects the signals and realizes the
 * window; after that the handlers feed GTK's events into track_state and track_configure, and pass
 * focus changes and close requests to the App. set_size and set_outer_position record what was
 * asked for, so that the physical getters can answer with it until track_configure drops the
 * record. set_size may also lower the minimum-size hint, which track_configure later restores.
 */
#include "platform/window.hpp"
#include "platform/gui_stall.hpp"

#include <algorithm>

#include "platform/app.hpp"

namespace trovik::platform {
namespace {

// Runs on "realize", because the functions are set on the GdkWindow, which does not exist earlier.
// With nothing to remove, the window manager's defaults are left alone.
void apply_functions(GtkWidget* widget, gpointer data) {
  auto& config = *static_cast<const WindowConfig*>(data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk) return;
  // GDK_FUNC_ALL plus other bits means "all but these".
  int removed = 0;
  if (!config.maximizable) removed |= GDK_FUNC_MAXIMIZE;
  if (!config.minimizable) removed |= GDK_FUNC_MINIMIZE;
  if (!config.resizable) removed |= GDK_FUNC_RESIZE;
  if (!config.closable) removed |= GDK_FUNC_CLOSE;
  if (removed) gdk_window_set_functions(gdk, GdkWMFunction(GDK_FUNC_ALL | removed));
}

// Closing only raises an event. If this returned FALSE, GTK would go on to destroy the widget
// while the Window still holds its pointer.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->app_event(WindowEvent::CloseRequested);
  return TRUE;  // windows are never destroyed by the user
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Window*>(data)->app_event(WindowEvent::FocusGained);
  // FALSE lets GTK's own focus handling run as well.
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Window*>(data)->app_event(WindowEvent::FocusLost);
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<Window*>(data)->track_state(event->new_window_state);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  static_cast<Window*>(data)->track_configure(event->x, event->y, event->width, event->height);
  return FALSE;
}

// Accepts exactly 32 by 32 pixels of four bytes, 4096 bytes in all. Other sizes, an empty vector
// included, give null, and apply_config then sets no icon. g_bytes_new copies the data, so the
// pixbuf does not depend on the vector; the caller owns the returned reference.
GdkPixbuf* icon_pixbuf(const std::vector<unsigned char>& rgba) {
  if (rgba.size() != 32 * 32 * 4) return nullptr;
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

Window::Window(App& app, WindowConfig config, WebKitWebView* view)
    : app_(app), config_(std::move(config)), window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))), view_(view) {
  apply_config();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  // The handlers keep bare pointers to this object and to its config_. They stay valid because a
  // Window can be neither copied nor moved.
  g_signal_connect(window_, "realize", G_CALLBACK(apply_functions), &config_);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "show", G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<Window*>(self)->shown_ = true; }), this);
  g_signal_connect(window_, "hide", G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<Window*>(self)->shown_ = false; }), this);
  // Realizing comes last: the visual chosen in apply_config has to be set before it, and
  // apply_functions must already be connected to hear the signal.
  gtk_widget_realize(GTK_WIDGET(window_));
}

// Destroying the widget also destroys the web view inside it. The members are still alive at this
// point, so a handler called meanwhile finds a whole object.
Window::~Window() { gtk_widget_destroy(GTK_WIDGET(window_)); }

void Window::apply_config() {
  GtkWidget* widget = GTK_WIDGET(window_);
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_default_size(window_, config_.size.width, config_.size.height);
  gtk_window_set_decorated(window_, config_.decorations);
  gtk_window_set_resizable(window_, config_.resizable);
  // GTK sizes a window that cannot be resized by its size request and not by its default size, so
  // the configured size is requested too.
  if (!config_.resizable) gtk_widget_set_size_request(widget, config_.size.width, config_.size.height);
  set_min_hint(config_.min_size);
  if (config_.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(window_, config_.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, config_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, config_.skip_taskbar);
  gtk_window_set_focus_on_map(window_, config_.focus);
  gtk_window_set_deletable(window_, config_.closable);
  if (config_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    // The RGBA visual gives the window an alpha channel; without one on this screen the default
    // visual stays. App-paintable keeps GTK from drawing the theme's background over the
    // transparency.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, rgba);
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  if (GdkPixbuf* icon = icon_pixbuf(app_.context().window_icon_rgba)) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
}

// Geometry hints are replaced as a whole, so the configured maximum is sent again with each new
// minimum. The argument is the minimum to apply now, which may be lower than the configured one.
void Window::set_min_hint(std::optional<Size> min) {
  GdkGeometry hints{};
  int mask = 0;
  if (min) {
    hints.min_width = min->width;
    hints.min_height = min->height;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (config_.max_size) {
    hints.max_width = config_.max_size->width;
    hints.max_height = config_.max_size->height;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask || min_lowered_) gtk_window_set_geometry_hints(window_, nullptr, &hints, GdkWindowHints(mask));
}

void Window::app_event(WindowEvent e) { app_.window_event(*this, e); }

// The event carries the full set of state flags, so both fields are simply overwritten.
// toggle_maximize therefore acts on the last state reported, not on the last one requested.
void Window::track_state(GdkWindowState state) {
  maximized_ = state & GDK_WINDOW_STATE_MAXIMIZED;
  minimized_ = state & GDK_WINDOW_STATE_ICONIFIED;
}

// Compares each configure event with the one before. With the window at 10,10 and 50,60 asked for,
// an event still at 10,10 keeps the request, while one at 50,60 or at 30,30 ends it.
void Window::track_configure(int x, int y, int width, int height) {
  // Done, or moved by someone else since.
  if (asked_position_ == std::pair{x, y} || std::pair{x, y} != last_configured_position_) asked_position_.reset();
  last_configured_position_ = {x, y};
  bool resized = width != last_configured_size_.width || height != last_configured_size_.height;
  // Any change of size ends the request, even if the window manager chose another size. So does an
  // event already at the asked size, since no change may follow. An unchanged size that differs
  // from the request counts as too early.
  if (asked_size_ && (resized || (asked_size_->width == width && asked_size_->height == height))) asked_size_.reset();
  last_configured_size_ = {width, height};
  // The minimum comes back once the window is past it: restored with the
  // resize, a busy window manager can apply it to the old small size after
  // carrying out the resize, and the window ends up at the minimum instead.
  const auto& min = config_.min_size;
  // Dereferences min without a check, so min_lowered_ must be tested first: set_size sets it only
  // when a minimum is configured.
  auto fits = [&](Size s) { return s.width >= min->width && s.height >= min->height; };
  // With a minimum of 400 by 300 and a window of 120 by 40 growing to 800 by 600, the lowered hint
  // stays until an event reports at least 400 by 300. A pending request below the minimum also
  // keeps it lowered.
  if (min_lowered_ && fits({width, height}) && (!asked_size_ || fits(*asked_size_))) {
    set_min_hint(min);
    min_lowered_ = false;
  }
}

void Window::show() {
  // The first showing maps the window and sizes its page: not a stall.
  if (!g_object_get_data(G_OBJECT(window_), "trovik-shown")) {
    // The mark lives on the GTK window, so later showings are not excused.
    g_object_set_data(G_OBJECT(window_), "trovik-shown", GINT_TO_POINTER(1));
    gui_stall::excuse_this_tick();
  }
  gtk_widget_show(GTK_WIDGET(window_));
  // Showing again must not drop the flags the window manager forgets on unmap.
  gtk_window_set_keep_above(window_, config_.always_on_top);
}
void Window::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
void Window::set_focus() {
  gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}
void Window::minimize() { gtk_window_iconify(window_); }
void Window::unminimize() { gtk_window_deiconify(window_); }
void Window::maximize() { gtk_window_maximize(window_); }
void Window::unmaximize() { gtk_window_unmaximize(window_); }
void Window::toggle_maximize() { maximized_ ? unmaximize() : maximize(); }

void Window::center() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display may name no primary monitor; the first one then serves.
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int w, h;
  gtk_window_get_size(window_, &w, &h);
  // The work area may start away from 0. For one at y 30 with height 1050, a window 600 high goes
  // to 30 + 225 = 255.
  gtk_window_move(window_, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
}

void Window::set_size(int width, int height) {
  // GTK clamps a resize to the hints, so a pill smaller than the minimum
  // needs the minimum lowered first.
  // Growing back past the minimum keeps the lowered one until the window has
  // its new size (see track_configure).
  if (const auto& min = config_.min_size; min && (width < min->width || height < min->height)) {
    // Each side is lowered on its own: with a minimum of 400 by 300, a request for 120 by 500
    // gives a hint of 120 by 300.
    set_min_hint(Size{std::min(width, min->width), std::min(height, min->height)});
    min_lowered_ = true;
  }
  if (!config_.resizable) gtk_widget_set_size_request(GTK_WIDGET(window_), width, height);
  gtk_window_resize(window_, width, height);
  asked_size_ = Size{width, height};
  // Recorded as GTK will clamp it: under a maximum of 1000 by 800, a request for 1200 by 700 is
  // kept as 1000 by 700. The unclamped size would make outer_size_physical report something the
  // window cannot reach.
  if (const auto& max = config_.max_size)
    asked_size_ = Size{std::min(width, max->width), std::min(height, max->height)};
}

void Window::set_position(int x, int y) { gtk_window_move(window_, x, y); }

void Window::set_outer_position(int x, int y) {
  // GTK moves windows in logical pixels. At scale 2, a request for 301,200 moves to 150,100 and
  // records that, and outer_position reads it back as 300,200.
  int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
  gtk_window_move(window_, x / scale, y / scale);
  asked_position_ = std::pair{x / scale, y / scale};
}

bool Window::set_content_protection(bool) { return false; }
void Window::set_always_on_top(bool on) {
  // Kept in the config because show applies the flag again from there.
  config_.always_on_top = on;
  gtk_window_set_keep_above(window_, on);
}
void Window::set_skip_taskbar(bool skip) {
  config_.skip_taskbar = skip;
  gtk_window_set_skip_taskbar_hint(window_, skip);
  gtk_window_set_skip_pager_hint(window_, skip);
}
void Window::set_title(const std::string& title) { gtk_window_set_title(window_, title.c_str()); }

namespace {
// Where the pointer is on the screen, and whether its first button is held.
// The page asks for a drag after its press; by then the press may be over,
// and a move begun without it would hold the window to the pointer until
// the next click.
bool pointer_pressed_at(GtkWindow* window, int& x, int& y) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkModifierType mask{};
  // Asking relative to the root window gives root coordinates, which the begin-drag calls expect.
  gdk_window_get_device_position(gdk_screen_get_root_window(gtk_widget_get_screen(GTK_WIDGET(window))), pointer, &x,
                                 &y, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}
}  // namespace

void Window::start_dragging() {
  int x, y;
  if (pointer_pressed_at(window_, x, y)) gtk_window_begin_move_drag(window_, 1, x, y, gtk_get_current_event_time());
}

void Window::start_resize_dragging(GdkWindowEdge edge) {
  int x, y;
  if (pointer_pressed_at(window_, x, y))
    gtk_window_begin_resize_drag(window_, edge, 1, x, y, gtk_get_current_event_time());
}

void Window::set_zoom(double level) { webkit_web_view_set_zoom_level(view_, level); }

bool Window::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool Window::is_maximized() const { return maximized_; }
bool Window::is_minimized() const { return minimized_; }
bool Window::is_focused() const { return gtk_window_is_active(window_); }

Size Window::inner_size() const {
  int w, h;
  gtk_window_get_size(window_, &w, &h);
  return {w, h};
}

Size Window::outer_size() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return inner_size();
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  return {frame.width, frame.height};
}

std::pair<int, int> Window::position() const {
  int x, y;
  gtk_window_get_position(window_, &x, &y);
  return {x, y};
}

std::pair<int, int> Window::outer_position() const {
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // A pending request answers first, so a caller reading back a position it has just set does not
  // get the old frame. Otherwise the frame is used, or GTK's own position while there is no
  // GdkWindow. All three are logical and are scaled on the way out.
  if (asked_position_) return {asked_position_->first * scale, asked_position_->second * scale};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) {
    auto [x, y] = position();
    return {x * scale, y * scale};
  }
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  return {frame.x * scale, frame.y * scale};
}

Size Window::outer_size_physical() const {
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // The recorded size is logical as well: 800 by 600 asked for at scale 2 is reported as 1600 by
  // 1200.
  Size s = asked_size_ ? *asked_size_ : outer_size();
  return {s.width * scale, s.height * scale};
}

std::string Window::title() const {
  const char* t = gtk_window_get_title(window_);
  return t ? t : "";
}

double Window::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

}  // namespace trovik::platform

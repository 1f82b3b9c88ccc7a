#include <initializer_list>

#include "context/app_context.hpp"

namespace trovik::context {
namespace {

void grant(platform::Permissions& p, const char* plugin, std::initializer_list<const char*> commands) {
  for (const char* c : commands) p.commands.insert(std::string("plugin:") + plugin + "|" + c);
}

}  // namespace

platform::Permissions window_permissions() {
  platform::Permissions p;
  p.windows = {"main", "overlay", "copilot", "scrivo", "shield"};
  grant(p, "app",
        {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
         "version", "framework_version"});
  grant(p, "event", {"delivered", "emit", "emit_to", "listen", "unlisten"});
  grant(p, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
  grant(p, "menu",
        {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
         "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
         "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
         "text"});
  grant(p, "path",
        {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  grant(p, "resources", {"close"});
  grant(p, "tray",
        {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
         "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
  grant(p, "webview",
        {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size", "set_webview_zoom"});
  grant(p, "window",
        {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
         "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
         "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
         "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
         "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"});
  grant(p, "window",
        {"center", "close", "destroy", "hide", "maximize", "minimize", "set_always_on_top", "set_focus",
         "set_position", "set_size", "show", "start_dragging", "start_resize_dragging", "toggle_maximize",
         "unmaximize"});
  grant(p, "dialog", {"open", "save"});
  grant(p, "global-shortcut", {"is_registered", "register", "unregister"});
  grant(p, "notification",
        {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
         "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
         "register_listener", "remove_active", "request_permission", "show"});
  grant(p, "opener", {"open_url", "reveal_item_in_dir"});
  grant(p, "process", {"restart"});
  grant(p, "updater", {"check", "download", "download_and_install", "install"});
  return p;
}

}  // namespace trovik::context

#pragma once
// The compiled-in description the framework builds the application from.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace trovik::platform {

struct Size {
  int width = 0;
  int height = 0;
};

struct WindowConfig {
  std::string label;
  std::string page;  // relative to the application's origin
  std::string title;
  Size size;
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  bool centered = false;
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  // A transparent window filled with this colour under its page while the
  // screen is not composited: there its clear pixels would keep old content.
  std::optional<std::uint32_t> uncomposited_fill;  // 0xRRGGBB
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop = true;
};

// One compressed file of the embedded interface.
struct Asset {
  std::string_view key;
  std::string_view mime;
  const unsigned char* data;  // Brotli-compressed
  std::size_t size;
  std::size_t original_size;
};

// Granted framework commands ("plugin:window|set_size") per window label.
struct Permissions {
  std::set<std::string> windows;   // labels the capability names
  std::set<std::string> commands;  // full command names it grants
  bool allows(std::string_view label, std::string_view command) const {
    return windows.count(std::string(label)) && commands.count(std::string(command));
  }
};

struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  Permissions permissions;
  nlohmann::json plugins;  // plugin name -> settings
  // nullopt: pages come from the embedded table; else the development server.
  std::optional<std::string> dev_url;
  std::string content_security_policy;  // "" for none
  const Asset* (*find_asset)(std::string_view key) = nullptr;
  std::vector<unsigned char> window_icon_rgba;  // 32 x 32
};

}  // namespace trovik::platform

#include "context/app_context.hpp"

#include <cmath>

#include "context/assets.hpp"
#include "context/build_settings.hpp"

namespace trovik::context {
namespace {

using platform::Size;
using platform::WindowConfig;

// The pages' own panel colour, so an opaque pill or bar looks like theirs.
constexpr std::uint32_t kPanelColour = 0x0d1220;

WindowConfig window(const char* label, const char* page, const char* title, Size size) {
  WindowConfig w;
  w.label = label;
  w.page = page;
  w.title = title;
  w.size = size;
  w.decorations = false;
  w.always_on_top = true;
  w.visible = w.focus = false;
  w.skip_taskbar = true;
  w.transparent = true;
  w.shadow = false;
  return w;
}

std::vector<WindowConfig> window_table() {
  auto main = window("main", "index.html", kProductName, {960, 700});
  main.min_size = Size{680, 460};
  main.centered = main.visible = main.focus = main.shadow = true;
  main.skip_taskbar = false;

  auto overlay = window("overlay", "overlay.html", "Nolari Ocella", {380, 64});
  overlay.min_size = Size{200, 40};
  overlay.max_size = Size{900, 900};
  overlay.maximizable = overlay.minimizable = false;
  overlay.uncomposited_fill = kPanelColour;

  auto copilot = window("copilot", "copilot.html", "Nolari Navari", {680, 60});
  copilot.resizable = copilot.maximizable = copilot.minimizable = false;
  copilot.uncomposited_fill = kPanelColour;

  auto scrivo = window("scrivo", "scrivo.html", "Nolari Scrivo", {460, 540});
  scrivo.min_size = Size{360, 320};
  scrivo.transparent = false;
  scrivo.shadow = true;

  auto shield = window("shield", "shield.html", "Nolari Zuvavez Working", {460, 48});
  shield.resizable = false;

  return {main, overlay, copilot, scrivo, shield};
}

// Pages load only our own scripts; styles, fonts and remote pictures as the
// interface needs them; local files only through the loopback file server
// (its port is chosen at start-up, its secret path guards it).
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
    "font-src 'self' https://fonts.gstatic.com; "
    "img-src 'self' data: http://127.0.0.1:* https: http:; "
    "media-src http://127.0.0.1:* data:; "
    "frame-src http://127.0.0.1:* data:; "
    "connect-src 'self'; "
    "object-src 'none'; "
    "base-uri 'self'";

// The 32-pixel window icon: a violet disc with a light ring.
std::vector<unsigned char> window_icon() {
  std::vector<unsigned char> rgba(32 * 32 * 4);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      double d = std::hypot(x - 15.5, y - 15.5);
      unsigned char* px = &rgba[(y * 32 + x) * 4];
      double alpha = std::clamp(15.5 - d, 0.0, 1.0);
      bool ring = d > 9.5 && d < 12.0;
      px[0] = ring ? 236 : 124;
      px[1] = ring ? 232 : 58;
      px[2] = ring ? 255 : 237;
      px[3] = static_cast<unsigned char>(alpha * 255);
    }
  }
  return rgba;
}

}  // namespace

platform::Context generate_context() {
  platform::Context c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.windows = window_table();
  c.permissions = window_permissions();
  c.plugins = {{"updater",
                {{"endpoints", {build::update_feed_url}},
                 {"pubkey", build::updater_pubkey},
                 {"windows", {{"installMode", "passive"}}}}}};
  if (*build::dev_server_url) {
    c.dev_url = build::dev_server_url;
  } else {
    c.content_security_policy = kContentSecurityPolicy;
  }
  c.find_asset = &find_asset;
  c.window_icon_rgba = window_icon();
  return c;
}

}  // namespace trovik::context

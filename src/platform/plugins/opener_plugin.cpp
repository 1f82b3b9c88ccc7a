/*
 * Opens links in other programs and shows files in the file manager on behalf of the page. An
 * open_url call must pass url_allowed() and then goes to the default application, or to the one
 * named in `with`, before handle() returns. A reveal_item_in_dir call copies its paths out of the
 * payload and runs reveal() on a worker, which asks the file manager over D-Bus and falls back to
 * opening folders. Both open_with() and reveal() return an error text, empty on success, which
 * handle() turns into a resolved or rejected call.
 */
#include "platform/plugins/opener_plugin.hpp"

#include <gio/gdesktopappinfo.h>

#include <filesystem>
#include <set>

#include "platform/opener.hpp"
#include "runtime/runtime.hpp"
#include "util/blocking_call.hpp"

namespace trovik::platform {
namespace opener {
namespace {

// Changes ASCII letters only, so the result doesn't depend on the locale.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

// Gives "" when GLib can't convert the path, for example because it is relative.
std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

}  // namespace

bool url_allowed(const std::string& url) {
  // Control characters and spaces never belong in a URL handed to another program.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  auto colon = url.find(':');
  // Without a colon, or with one at the very start, there is no scheme to judge.
  if (colon == std::string::npos || colon == 0) return false;
  std::string scheme = lower(url.substr(0, colon));
  std::string rest = url.substr(colon + 1);
  if (scheme == "mailto" || scheme == "tel") return !rest.empty();
  if (scheme == "http" || scheme == "https") return rest.size() > 2 && rest.compare(0, 2, "//") == 0 && rest[2] != '/';
  return false;
}

std::string reveal(GDBusConnection* bus, const std::vector<std::string>& paths) {
  std::vector<std::string> uris;
  for (const auto& p : paths) {
    // One bad path fails the whole request before anything is shown.
    if (p.empty() || p[0] != '/') return "not an absolute path: " + p;
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) return "no such file or folder: " + p;
    uris.push_back(file_uri(p));
  }
  if (uris.empty()) return "no path to reveal";
  if (bus) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (auto& u : uris) g_variant_builder_add(&builder, "s", u.c_str());
    GError* error = nullptr;
    util::note_blocking_call("d-bus call", "file manager");
    // The call takes over the floating arguments, and the builder's content with them. It waits at
    // most 5 s for the reply.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &builder, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
    // The error isn't returned, because a failed call goes on to the folder fallback below, as a
    // null `bus` does.
    if (error) g_error_free(error);
  }
  // No file manager service: open each folder that holds one of them.
  std::set<std::string> folders;
  // The set makes each folder open once: /a/x and /a/y both give /a. The loop stops at the first
  // folder that fails, when earlier ones may already be open.
  for (const auto& p : paths) folders.insert(std::filesystem::path(p).parent_path().string());
  for (const auto& folder : folders)
    if (auto e = open_with_default_app(file_uri(folder)); !e.empty()) return e;
  return {};
}

}  // namespace opener

namespace {

using nlohmann::json;

std::string open_with(const std::string& url, const std::string& app) {
  // "viewer" becomes "viewer.desktop", while "viewer.desktop" stays as it is. The size test keeps
  // compare() from starting before the beginning of a short name.
  std::string id = app.size() > 8 && app.compare(app.size() - 8, 8, ".desktop") == 0 ? app : app + ".desktop";
  GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
  if (!info) return "no application " + app;
  // A one-element list on the stack that borrows the text of `url`, so there is nothing to free.
  GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
  GError* error = nullptr;
  gboolean ok = g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &error);
  g_object_unref(info);
  if (ok) return {};
  std::string text = error ? error->message : "could not start " + app;
  if (error) g_error_free(error);
  return text;
}

class OpenerPlugin : public Plugin {
 public:
  std::string name() const override { return "opener"; }

  bool handle(App&, const std::string& command, InvokeCall& call) override {
    const json& args = call.payload;
    if (command == "open_url") {
      // A payload that isn't an object gives end(), so the test below covers it together with a
      // missing key.
      auto url = args.is_object() ? args.find("url") : args.end();
      if (url == args.end() || !url->is_string()) {
        call.responder->reject("missing text `url`");
        return true;
      }
      std::string text = url->get<std::string>();
      if (!opener::url_allowed(text)) {
        call.responder->reject("Not allowed to open url " + text);
        return true;
      }
      std::string with;
      // `args` must be an object here, since `url` was found in it. A `with` that isn't a string
      // is ignored, and the default application is used.
      if (auto w = args.find("with"); w != args.end() && w->is_string()) with = w->get<std::string>();
      auto error = with.empty() ? open_with_default_app(text) : open_with(text, with);
      if (error.empty())
        call.responder->resolve(nullptr);
      else
        call.responder->reject("Failed to open url " + text + ": " + error);
      return true;
    }
    if (command == "reveal_item_in_dir") {
      std::vector<std::string> paths;
      bool bad = !args.is_object();
      // `paths` wins over `path` when it is an array. One entry that isn't a string rejects the
      // whole call, and so does an empty array.
      if (!bad && args.contains("paths") && args["paths"].is_array()) {
        for (auto& p : args["paths"]) {
          if (!p.is_string()) bad = true;
          else paths.push_back(p.get<std::string>());
        }
      } else if (!bad && args.contains("path") && args["path"].is_string()) {
        paths.push_back(args["path"].get<std::string>());
      } else {
        bad = true;
      }
      if (bad || paths.empty()) {
        call.responder->reject("missing `path` or `paths`");
        return true;
      }
      // The D-Bus call waits for the file manager.
      runtime::spawn_blocking([paths, responder = call.responder] {
        // A failed lookup leaves `bus` null, which reveal() accepts.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        auto error = opener::reveal(bus, paths);
        if (bus) g_object_unref(bus);
        if (error.empty())
          responder->resolve(nullptr);
        else
          responder->reject(error);
      });
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace trovik::platform

// GNOME Shell's screenshot service and the desktop portal's, over the
// session bus. Both hand back a PNG file.
#include <gio/gio.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "capture/encode.hpp"
#include "capture/wayland_capture.hpp"
#include "util/uuid.hpp"
#include "util/blocking_call.hpp"

namespace trovik::capture {
namespace {

constexpr int kCallTimeoutMs = 10000;
constexpr guint kPortalAnswerSeconds = 20;
// 512 MiB; a file of exactly this size is still accepted.
constexpr gsize kMaxFileBytes = 512u << 20;

// Owns the error a GLib call may set. g_clear_error accepts an unset one, so the destructor needs
// no test, and text() copies the message before it is freed.
struct GErrorText {
  GError* error = nullptr;
  ~GErrorText() { g_clear_error(&error); }
  std::string text() const { return error ? error->message : "unknown error"; }
};

// Takes over a reference the caller already owns; it adds none, and drops that one at the end of
// the scope.
template <class T>
struct GObjectRef {
  T* p = nullptr;
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
};

// The connection is shared within the process, but the caller gets its own reference and must
// release it, which both capture functions do through GObjectRef.
util::Result<GDBusConnection*> session_bus() {
  GErrorText e;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e.error);
  if (!bus) return util::fail("no session bus: " + e.text());
  return bus;
}

util::Result<Image> read_png_file(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  GErrorText e;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &e.error)) return util::fail(e.text());
  // Frees the buffer on each way out below, including the size refusal and a decoder that throws.
  std::unique_ptr<gchar, decltype(&g_free)> owned(contents, &g_free);
  if (length > kMaxFileBytes) return util::fail("the screenshot file is too large");
  try {
    return decode_image(std::string_view(contents, length));
  } catch (const std::runtime_error& bad) {  // the decoder's own way to refuse a file
    return util::fail(bad.what());
  }
}

// A folder only we can enter, for the file the shell writes; `path` stays
// empty when none could be made.
struct PrivateDir {
  std::string path;
  PrivateDir() {
    std::string pattern = std::string(g_get_tmp_dir()) + "/trovik-shot-XXXXXX";
    // The X's are replaced in place, so the pattern must be writable, and it holds the real name
    // only after success.
    if (g_mkdtemp_full(pattern.data(), 0700)) path = pattern;
  }
  // The picture goes first, because rmdir removes only an empty folder.
  ~PrivateDir() {
    if (path.empty()) return;
    ::unlink((path + "/shot.png").c_str());
    ::rmdir(path.c_str());
  }
};

// Runs a private main context on this (blocking-pool) thread while waiting,
// so the shared bus connection delivers our signal here and nowhere else.
struct ThreadContext {
  // GDBus delivers a signal in the context that was the thread's default when it was subscribed
  // to, so this must be pushed before subscribing. The pop has to happen on the same thread.
  GMainContext* context = g_main_context_new();
  ThreadContext() { g_main_context_push_thread_default(context); }
  ~ThreadContext() {
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
};

// The other fields mean something only once `done` is set. A response of 0 is success, and the
// initial 2 is not.
struct PortalAnswer {
  bool done = false;
  guint32 response = 2;
  std::string uri;
};

void on_portal_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                        gpointer data) {
  auto* answer = static_cast<PortalAnswer*>(data);
  // A signal of another shape is ignored and `done` stays false, so the wait goes on.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* results = nullptr;
  g_variant_get(params, "(u@a{sv})", &answer->response, &results);
  const gchar* uri = nullptr;
  // The "&s" string belongs to `results`, so it is copied before the unref below.
  if (g_variant_lookup(results, "uri", "&s", &uri) && uri) answer->uri = uri;
  g_variant_unref(results);
  answer->done = true;
}

// Works out the request's object path before the call is made: sender ":1.42" and token "t" end in
// "/request/1_42/t".
std::string request_path(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without the leading ':'
  for (auto& c : sender)
    if (c == '.') c = '_';
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

}  // namespace

util::Result<Image> capture_gnome_shell(const PixelRect& rect) {
  auto connected = session_bus();
  if (!connected) return std::unexpected(std::move(connected.error()));
  GObjectRef<GDBusConnection> bus{*connected};
  // Lives until this function returns, so the file is decoded before the destructor deletes it.
  PrivateDir dir;
  if (dir.path.empty()) return util::fail("cannot make a temporary folder");
  std::string file = dir.path + "/shot.png";
  GErrorText e;
  util::note_blocking_call("d-bus call", "screenshot");
  // The call consumes the floating parameter tuple, so only the reply needs an unref. The FALSE
  // argument asks for no flash.
  GVariant* reply = g_dbus_connection_call_sync(
      bus.p, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
      "ScreenshotArea", g_variant_new("(iiiibs)", rect.x, rect.y, static_cast<gint32>(rect.width),
                                      static_cast<gint32>(rect.height), FALSE, file.c_str()),
      G_VARIANT_TYPE("(bs)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &e.error);
  if (!reply) return util::fail("GNOME Shell screenshot: " + e.text());
  gboolean ok = FALSE;
  const gchar* used = nullptr;
  g_variant_get(reply, "(b&s)", &ok, &used);
  // `used` points into the reply and must be copied before the unref.
  std::string written = used ? used : "";
  g_variant_unref(reply);
  if (!ok) return util::fail("GNOME Shell screenshot: refused");
  // Only our own file is read: the shell may not point us elsewhere.
  if (written != file) return util::fail("GNOME Shell screenshot: written to an unexpected place");
  return read_png_file(file);
}

// The method's reply only names a request; the picture's URI comes later in a Response signal. The
// call may take up to 10 seconds and the answer another 20.
util::Result<Image> capture_portal(const PixelRect& rect) {
  auto connected = session_bus();
  if (!connected) return std::unexpected(std::move(connected.error()));
  GObjectRef<GDBusConnection> bus{*connected};
  ThreadContext thread_context;
  std::string token = "trovik_" + util::random_uuid_v4();
  // An object path element may hold only letters, digits and underscores, so the hyphens of the
  // UUID are replaced.
  for (auto& c : token)
    if (c == '-') c = '_';
  // The subscription keeps this object's address, so each return after subscribing must
  // unsubscribe first.
  PortalAnswer answer;
  // Subscribed before the call, so a quick answer is not missed; only the
  // portal's owner of the name may answer.
  guint sub = g_dbus_connection_signal_subscribe(bus.p, "org.freedesktop.portal.Desktop",
                                                 "org.freedesktop.portal.Request", "Response",
                                                 request_path(bus.p, token).c_str(), nullptr,
                                                 G_DBUS_SIGNAL_FLAGS_NONE, on_portal_response, &answer, nullptr);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
  GErrorText e;
  util::note_blocking_call("d-bus call", "screenshot");
  GVariant* reply = g_dbus_connection_call_sync(bus.p, "org.freedesktop.portal.Desktop",
                                                "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Screenshot",
                                                "Screenshot", g_variant_new("(sa{sv})", "", &options),
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                nullptr, &e.error);
  if (!reply) {
    g_dbus_connection_signal_unsubscribe(bus.p, sub);
    return util::fail("desktop portal screenshot: " + e.text());
  }
  // The returned handle is not needed, as the path was already built from the token.
  g_variant_unref(reply);
  bool timed_out = false;
  GSource* timer = g_timeout_source_new_seconds(kPortalAnswerSeconds);
  // The comma expression sets the flag and yields G_SOURCE_REMOVE, so the timer fires once.
  g_source_set_callback(
      timer, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &timed_out, nullptr);
  // Attached to the private context, the one iterated below; the blocking iteration then wakes at
  // the latest when the timer fires.
  g_source_attach(timer, thread_context.context);
  while (!answer.done && !timed_out) g_main_context_iteration(thread_context.context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_dbus_connection_signal_unsubscribe(bus.p, sub);
  // Runs whatever is still queued for this context while `answer` and the flag are alive.
  while (g_main_context_iteration(thread_context.context, FALSE)) {
  }
  // `done` is tested, not the timer's flag, so an answer arriving together with the time-out still
  // counts.
  if (!answer.done) return util::fail("desktop portal screenshot: no answer", util::ErrorKind::TimedOut);
  if (answer.response != 0) return util::fail("desktop portal screenshot: refused");
  gchar* path = g_filename_from_uri(answer.uri.c_str(), nullptr, nullptr);
  // Also the way out when the answer carried no URI, since an empty string does not convert.
  if (!path) return util::fail("desktop portal screenshot: not a file URI");
  std::string file = path;
  g_free(path);
  auto image = read_png_file(file);
  if (!image) return image;
  // The request named no area, so the rectangle is cut out here.
  return crop(*image, rect);
}

}  // namespace trovik::capture

// The smallest WebKitGTK program that shows the app's pages the way the app
// does: a custom scheme for the pages, a script message handler with reply
// for calls, and the same five windows. What it costs is the engine's floor.
//
//   trovik-bench-bare --dist DIR [--windows 1|5] [--process-per-view]
//                     [--show-all] [--automation] [--hw-accel never|always]
//                     [--cache-model viewer|document|browser]
//                     [--memory-limit MB] [--no-page-cache] [--app-transport]
//                     [--answer COMMAND=FILE]
//   trovik-bench-bare --dist DIR --follow [--hw-accel never|always]
//
// --app-transport calls as the app must: the app's own page script makes
// each message, the message is read whole by the app's JSON reader, and
// the answer travels as the reply's message text. The app answers the
// version call from its framework's plugin, before its dispatcher; a
// command the dispatcher runs is answered here, with --answer, by the text
// of FILE, made as the app answers that command: then only the dispatcher
// (finding the row, reading the arguments, the handler, the answer's check
// against its record and writing it) is missing, and what is left between
// the app and this is the dispatcher's.
//
// --follow shows the page in one 54 x 54 pill-like window (transparent,
// undecorated, kept above) that glides after the pointer as the app's pill
// does: every 8 ms the pointer is read, the window closes half the distance
// to its spot beside the pointer and is moved when its whole-pixel position
// changes. What that costs is the toolkit's and the engine's floor of
// following.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_fast.hpp"

namespace {

struct Options {
  std::string dist;
  int windows = 5;
  bool process_per_view = false;
  bool show_all = false;
  bool automation = false;
  const char* hw_accel = nullptr;
  const char* cache_model = nullptr;
  int memory_limit_mb = 0;
  bool no_page_cache = false;
  bool follow = false;
  bool app_transport = false;
  // A dispatched command's name and the answer to give it, with --app-transport.
  std::string answer_command;
  std::string answer;
};

// The app's window table: page, size, shown at start, transparent.
struct WindowSpec {
  const char* label;
  const char* page;
  const char* title;
  int width, height;
  bool visible;
  bool transparent;
};

constexpr WindowSpec kWindows[] = {
    {"main", "index.html", "Nolari Zuvavez", 960, 700, true, true},
    {"overlay", "overlay.html", "Nolari Ocella", 380, 64, false, true},
    {"copilot", "copilot.html", "Nolari Navari", 680, 60, false, true},
    {"scrivo", "scrivo.html", "Nolari Scrivo", 460, 540, false, false},
    {"shield", "shield.html", "Nolari Zuvavez Working", 460, 48, false, true},
};

constexpr const char* kKey = "0000000000000000000000000000000000000000000000000000000000000000";

// A page-side invoke of the same shape as the app's, with nothing around it.
constexpr const char* kShim = R"JS((() => {
  const transport = window.webkit.messageHandlers.trovikIpc;
  const KEY = __KEY__;
  const invoke = (cmd, args = {}) =>
    transport.postMessage(JSON.stringify({ cmd, args, key: KEY })).then((text) => {
      const reply = JSON.parse(text);
      if ('err' in reply) throw reply.err;
      return reply.ok;
    });
  const current = Object.freeze({ label: __LABEL__ });
  window.__TROVIK__ = Object.freeze({
    core: Object.freeze({ invoke }),
    window: Object.freeze({ getCurrentWindow: () => current }),
    app: Object.freeze({ getVersion: () => invoke('plugin:app|version') }),
  });
})();)JS";

Options g_options;
WebKitWebView* g_first_view = nullptr;
int g_loaded = 0;

const char* mime_for(std::string_view path) {
  auto ends = [&](std::string_view ext) { return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext; };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = raw && *raw ? raw : "/";
  if (path == "/") path = "/index.html";
  if (path.find("..") != std::string::npos) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::string file = g_options.dist + path;
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file.c_str(), &contents, &length, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_content_type(response, mime_for(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Length of the JSON string value that starts right after `at`'s opening quote.
long string_length(const char* at, const char* end) {
  long n = 0;
  for (const char* p = at; p < end;) {
    const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
    if (!q) return -1;
    const char* b = q;
    while (b > at && b[-1] == '\\') --b;
    n += q - p;
    if ((q - b) % 2 == 0) return n;  // an unescaped quote ends the string
    n += 1;
    p = q + 1;
  }
  return -1;
}

// As the app reads a call: the whole message, its key checked; the version
// call with a text answers the text's length, as the default mode does.
std::string app_answer(std::string_view text) {
  auto msg = trovik::util::parse_json_fast(text);
  if (!msg || !msg->is_object() || msg->value("key", "") != kKey) return R"({"err":"not allowed"})";
  std::string command = msg->value("cmd", "");
  if (!g_options.answer_command.empty() && command == g_options.answer_command) return R"({"ok":)" + g_options.answer + "}";
  if (command != "plugin:app|version") return R"({"ok":null})";
  auto args = msg->find("args");
  if (args != msg->end() && args->is_object() && args->contains("text") && (*args)["text"].is_string())
    return R"({"ok":)" + std::to_string((*args)["text"].get_ref<const std::string&>().size()) + "}";
  return R"({"ok":"0.2.26"})";
}

gboolean on_app_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  std::string answer = app_answer(text);
  g_free(text);
  webkit_script_message_reply_return_error_message(reply, answer.c_str());
  return TRUE;
}

// The app's page script, with the key, the label and a file base filled in.
std::string app_script(const char* label) {
  gchar* contents = nullptr;
  GError* error = nullptr;
  if (!g_file_get_contents(APP_FRAMEWORK_JS, &contents, nullptr, &error)) {
    std::fprintf(stderr, "%s\n", error->message);
    std::exit(1);
  }
  std::string source = contents;
  g_free(contents);
  auto fill = [&](std::string_view token, const std::string& with) { source.replace(source.find(token), token.size(), with); };
  fill("__TROVIK_IPC_KEY__", std::string("'") + kKey + "'");
  fill("__TROVIK_FILE_BASE__", "'http://127.0.0.1:9/bench/'");
  fill("__TROVIK_WINDOW_LABEL__", std::string("'") + label + "'");
  return source;
}

// Answers without parsing: the engine's own cost is what this program shows.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCContext* js = jsc_value_get_context(value);
  char* text = jsc_value_to_string(value);
  size_t size = std::strlen(text);
  std::string answer = R"({"ok":null})";
  if (std::strncmp(text, R"({"cmd":"plugin:app|version")", 27) == 0) {
    constexpr std::string_view kArg = R"("args":{"text":")";
    const char* arg = static_cast<const char*>(memmem(text, size, kArg.data(), kArg.size()));
    if (arg) {
      long n = string_length(arg + kArg.size(), text + size);
      answer = R"({"ok":)" + std::to_string(n) + "}";
    } else {
      answer = R"({"ok":"0.2.26"})";
    }
  }
  g_free(text);
  JSCValue* result = jsc_value_new_string(js, answer.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (++g_loaded == g_options.windows) {
    std::printf("loaded %d\n", g_loaded);
    std::fflush(stdout);
  }
}

WebKitWebContext* new_context() {
  WebKitWebContext* context;
  if (g_options.memory_limit_mb > 0) {
    WebKitMemoryPressureSettings* mp = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(mp, static_cast<guint>(g_options.memory_limit_mb));
    context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", mp, nullptr));
    webkit_memory_pressure_settings_free(mp);
  } else {
    context = webkit_web_context_new();
  }
  if (g_options.cache_model) {
    std::string_view m = g_options.cache_model;
    webkit_web_context_set_cache_model(context, m == "viewer"     ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
                                                : m == "document" ? WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER
                                                                  : WEBKIT_CACHE_MODEL_WEB_BROWSER);
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "trovik");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "trovik");
  webkit_web_context_register_uri_scheme(context, "trovik", serve, nullptr, nullptr);
  return context;
}

WebKitSettings* new_settings() {
  WebKitSettings* s = webkit_settings_new();
  if (g_options.hw_accel) {
    std::string_view p = g_options.hw_accel;
    webkit_settings_set_hardware_acceleration_policy(
        s, p == "never" ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  }
  if (g_options.no_page_cache) webkit_settings_set_enable_page_cache(s, FALSE);
  return s;
}

WebKitWebView* new_view(const char* label) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "trovikIpc", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::trovikIpc",
                   G_CALLBACK(g_options.app_transport ? on_app_message : on_message), nullptr);
  std::string source = kShim;
  if (g_options.app_transport) {
    source = app_script(label);
  } else {
    source.replace(source.find("__KEY__"), 7, std::string("'") + kKey + "'");
    source.replace(source.find("__LABEL__"), 9, std::string("'") + label + "'");
  }
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = new_settings();
  WebKitWebView* view;
  static WebKitWebContext* shared = nullptr;
  if (g_first_view && !g_options.process_per_view) {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", g_first_view, "user-content-manager", ucm,
                                        "settings", settings, nullptr));
  } else {
    // Without "related-view" every view gets a web process of its own.
    if (!shared) {
      shared = new_context();
      if (g_options.automation) webkit_web_context_set_automation_allowed(shared, TRUE);
    }
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared, "user-content-manager", ucm,
                                        "settings", settings, "is-controlled-by-automation", g_options.automation,
                                        nullptr));
  }
  g_object_unref(settings);
  g_object_unref(ucm);
  if (!g_first_view) g_first_view = view;
  return view;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", g_first_view, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "trovik-bench-bare");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

GtkWindow* create_window(const WindowSpec& spec) {
  WebKitWebView* view = new_view(spec.label);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), spec.title);
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  if (spec.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_widget_realize(window);
  webkit_web_view_load_uri(view, (std::string("trovik://localhost/") + spec.page).c_str());
  if (spec.visible || g_options.show_all) gtk_widget_show(window);
  return GTK_WINDOW(window);
}

constexpr WindowSpec kFollowWindow = {"overlay", "index.html", "bare follow", 54, 54, true, true};

struct Follow {
  GtkWindow* window;
  double x, y;
};

// Beside the pointer, where the bare xcb follower is not.
constexpr int kFollowDx = -150, kFollowDy = 16;

gboolean follow_tick(gpointer data) {
  auto* f = static_cast<Follow*>(data);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(f->window)));
  int px = 0, py = 0;
  gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &px, &py);
  auto glide = [](double from, double to) {
    double n = from + (to - from) * 0.5;
    return std::abs(to - n) < 1 ? to : n;
  };
  double nx = glide(f->x, px + kFollowDx), ny = glide(f->y, py + kFollowDy);
  if (std::lround(nx) != std::lround(f->x) || std::lround(ny) != std::lround(f->y))
    gtk_window_move(f->window, int(std::lround(nx)), int(std::lround(ny)));
  f->x = nx;
  f->y = ny;
  return G_SOURCE_CONTINUE;
}

void start_following(GtkWindow* window) {
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  gtk_widget_set_size_request(GTK_WIDGET(window), kFollowWindow.width, kFollowWindow.height);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_window_move(window, 0, 0);
  g_timeout_add(8, follow_tick, new Follow{window, 0, 0});
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: trovik-bench-bare --dist DIR [--windows 1|5] [--process-per-view] [--show-all] "
               "[--automation] [--hw-accel never|always] [--cache-model viewer|document|browser] "
               "[--memory-limit MB] [--no-page-cache] [--app-transport] [--answer COMMAND=FILE] [--follow]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--dist") g_options.dist = next();
    else if (a == "--windows") g_options.windows = std::atoi(next());
    else if (a == "--process-per-view") g_options.process_per_view = true;
    else if (a == "--show-all") g_options.show_all = true;
    else if (a == "--automation") g_options.automation = true;
    else if (a == "--hw-accel") g_options.hw_accel = next();
    else if (a == "--cache-model") g_options.cache_model = next();
    else if (a == "--memory-limit") g_options.memory_limit_mb = std::atoi(next());
    else if (a == "--no-page-cache") g_options.no_page_cache = true;
    else if (a == "--follow") g_options.follow = true;
    else if (a == "--app-transport") g_options.app_transport = true;
    else if (a == "--answer") {
      std::string_view spec = next();
      auto eq = spec.find('=');
      if (eq == std::string_view::npos) usage();
      gchar* text = nullptr;
      if (!g_file_get_contents(std::string(spec.substr(eq + 1)).c_str(), &text, nullptr, nullptr)) usage();
      g_options.answer_command = spec.substr(0, eq);
      g_options.answer = text;
      g_free(text);
    } else usage();
  }
  if (g_options.dist.empty() || g_options.windows < 1 || g_options.windows > 5) usage();
  gtk_init(nullptr, nullptr);
  if (g_options.follow) {
    g_options.windows = 1;
    start_following(create_window(kFollowWindow));
    gtk_main();
    return 0;
  }
  for (int i = 0; i < g_options.windows; ++i) {
    create_window(kWindows[i]);
    // The context exists once the first view does.
    if (i == 0 && g_options.automation)
      g_signal_connect(webkit_web_view_get_context(g_first_view), "automation-started",
                       G_CALLBACK(on_automation_started), nullptr);
  }
  gtk_main();
  return 0;
}

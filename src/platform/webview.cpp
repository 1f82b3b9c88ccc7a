#include "platform/webview.hpp"
#include "platform/gui_stall.hpp"

#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/app.hpp"
#include "platform/drag_drop.hpp"
#include "platform/embedded.hpp"
#include "platform/file_server.hpp"
#include "platform/ipc_parse.hpp"
#include "platform/navigation.hpp"
#include "platform/scheme.hpp"
#include "platform/window.hpp"
#include "store/store.hpp"

namespace trovik::platform {
namespace {

constexpr const char* kHandler = "trovikIpc";

struct ViewContext {
  App* app;
  std::string label;
  WebKitWebView* view = nullptr;
};

std::string replace_once(std::string text, std::string_view token, const std::string& with) {
  auto at = text.find(token);
  if (at != std::string::npos) text.replace(at, token.size(), with);
  return text;
}

// The answer travels as the reply's message text, which WebKit copies as a
// plain string. A JS value would have to belong to WebKit's shared script
// context, which WebKit drops and replaces after ten idle seconds: an answer
// built in the dropped one after a long command would mix two script VMs.
void reply_text(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

void reject_now(WebKitScriptMessageReply* reply, const std::string& error) {
  reply_text(reply, nlohmann::json{{"err", error}}.dump());
}

// Calls carry the key only our injected script holds, and come from our pages.
bool trusted_sender(const ViewContext& ctx, const nlohmann::json& msg) {
  auto key = msg.find("key");
  if (key == msg.end() || !key->is_string() || key->get<std::string>() != ctx.app->ipc_key()) return false;
  const char* uri = webkit_web_view_get_uri(ctx.view);
  return uri && is_own_page(*ctx.app, uri);
}

gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer data) {
  auto& ctx = *static_cast<ViewContext*>(data);
  if (!jsc_value_is_string(value)) {
    reject_now(reply, "IPC message must be a JSON text");
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  auto parsed = parse_ipc_message(raw);
  g_free(raw);
  nlohmann::json msg = parsed ? std::move(*parsed) : nlohmann::json();
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    reject_now(reply, "IPC message is not well-formed JSON with a command name");
    return TRUE;
  }
  InvokeCall call;
  call.command = msg["cmd"].get<std::string>();
  if (!trusted_sender(ctx, msg)) {
    reject_now(reply, "Command " + call.command + " not allowed by ACL");
    return TRUE;
  }
  if (auto bytes = msg.find("rawBytes"); bytes != msg.end() && bytes->is_string()) {
    call.raw_bytes = true;
    call.bytes = base64_decode(bytes->get<std::string>());
  } else if (auto args = msg.find("args"); args != msg.end()) {
    call.payload = std::move(*args);
  } else {
    call.payload = nlohmann::json::object();
  }
  call.window_label = ctx.app->window(ctx.label) ? ctx.label : "";
  webkit_script_message_reply_ref(reply);
  call.responder = std::make_shared<Responder>(
      [holder = std::shared_ptr<WebKitScriptMessageReply>(reply, webkit_script_message_reply_unref)](std::string text) {
        reply_text(holder.get(), text);
      });
  ctx.app->handle_call(call);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& ctx = *static_cast<ViewContext*>(data);
  // A new document has none of the old page's listeners, nor its work on events.
  if (event == WEBKIT_LOAD_COMMITTED) ctx.app->events().drop_page(ctx.label);
  if (event == WEBKIT_LOAD_FINISHED) gui_stall::page_loaded(ctx.label);
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto& ctx = *static_cast<ViewContext*>(data);
  ctx.app->events().drop_page(ctx.label);
  if (auto* w = ctx.app->window(ctx.label)) webkit_web_view_load_uri(view, page_url(*ctx.app, w->config()).c_str());
  return FALSE;
}

void add_framework_script(App& app, WebKitUserContentManager* ucm, const std::string& label) {
  auto source = framework_script(app.ipc_key(), label);
  auto patterns = own_page_patterns(app);
  std::vector<const char*> allow;
  for (auto& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

WebKitSettings* view_settings(const App& app) {
  WebKitSettings* s = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(s, app.context().dev_url.has_value());
  webkit_settings_set_javascript_can_access_clipboard(s, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  webkit_settings_set_enable_page_cache(s, FALSE);
  // Our pages are small panels and text: painting them without compositing
  // keeps the shared web process from holding a GL context and layer tiles.
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return s;
}

// Without a compositor a transparent window's clear pixels keep whatever was
// drawn there before: then the page is given an opaque fill under its
// content. (A web view's own background, once opaque, stays opaque.)
void paint_background(WebKitWebView* view) {
  gpointer fill = g_object_get_data(G_OBJECT(view), "trovik-uncomposited-fill");
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_remove_all_style_sheets(ucm);
  if (!fill || gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(view)))) return;
  char css[64];
  std::snprintf(css, sizeof css, "html { background: #%06x !important; }", GPOINTER_TO_UINT(fill) & 0xffffffu);
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(css, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(ucm, sheet);
  webkit_user_style_sheet_unref(sheet);
}

void on_composited_changed(WebKitWebView* view, GdkScreen*) { paint_background(view); }

}  // namespace

std::string framework_script(const std::string& ipc_key, const std::string& label) {
  std::string source(embedded::framework_js());
  source = replace_once(std::move(source), "__TROVIK_IPC_KEY__", nlohmann::json(ipc_key).dump());
  source = replace_once(std::move(source), "__TROVIK_FILE_BASE__", nlohmann::json(file_url_base()).dump());
  return replace_once(std::move(source), "__TROVIK_WINDOW_LABEL__", nlohmann::json(label).dump());
}

std::string page_url(const App& app, const WindowConfig& config) {
  const auto& dev = app.context().dev_url;
  return (dev ? *dev : std::string(kOrigin)) + config.page;
}

WebKitWebContext* shared_web_context(App& app) {
  static WebKitWebContext* context = nullptr;
  if (context) return context;
  auto data = (store::data_dir() / "webview").string();
  auto cache = (store::cache_dir() / "webview").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The pages are small and local: no need for a browser-sized cache.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_schemes(app, context);
  return context;
}

WebKitWebView* create_webview(App& app, const WindowConfig& config, WebKitWebView* related) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  auto* ctx = new ViewContext{&app, config.label};
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandler, nullptr);
  g_signal_connect_data(ucm, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                        G_CALLBACK(on_ipc_message), ctx,
                        [](gpointer p, GClosure*) { delete static_cast<ViewContext*>(p); }, GConnectFlags(0));
  add_framework_script(app, ucm, config.label);

  WebKitSettings* settings = view_settings(app);
  WebKitWebView* view;
  bool automation = app.options().automation;
  if (related) {
    // A related view takes its context and automation flag from `related`;
    // WebKit refuses (with a critical warning) to be given the flag again.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm,
                                        "settings", settings, nullptr));
  } else {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_web_context(app),
                                        "user-content-manager", ucm, "settings", settings,
                                        "is-controlled-by-automation", automation, nullptr));
  }
  g_object_unref(settings);
  g_object_unref(ucm);
  ctx->view = view;

  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
    if (config.uncomposited_fill) {
      // The top bit keeps a black fill from reading as no fill.
      g_object_set_data(G_OBJECT(view), "trovik-uncomposited-fill", GUINT_TO_POINTER(*config.uncomposited_fill | 0x1000000u));
      paint_background(view);
      g_signal_connect_object(gtk_widget_get_screen(GTK_WIDGET(view)), "composited-changed",
                              G_CALLBACK(on_composited_changed), view, G_CONNECT_SWAPPED);
    }
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), ctx);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), ctx);
  guard_navigation(app, view);
  if (config.drag_drop) handle_file_drops(app, view, config.label);
  return view;
}

}  // namespace trovik::platform

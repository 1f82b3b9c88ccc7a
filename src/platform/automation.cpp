#include "platform/automation.hpp"

#include <gtk/gtk.h>

#include "platform/app.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace trovik::platform {
namespace {

// A driver's "new window": a plain window in our context, so the scheme and
// the IPC answer there too.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto& app = *static_cast<App*>(data);
  // Our views are controlled by automation, so a view related to them is too
  // (WebKit refuses to be given the flag beside "related-view").
  auto* view = app.windows().empty()
                   ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_web_context(app),
                                                  "is-controlled-by-automation", TRUE, nullptr))
                   : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view",
                                                  app.windows().front()->webview(), nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // The window stays unmapped: a shown one would take the focus, the stacking
  // and a taskbar entry from the app's own windows, which are what tests check.
  gtk_widget_show(GTK_WIDGET(view));
  return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& app = *static_cast<App*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app.context().product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

void enable_automation(App& app, WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &app);
}

}  // namespace trovik::platform

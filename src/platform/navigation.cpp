/*
 * Decides whether a guarded view goes on with a load, drops it, or hands its address to the
 * default application. on_decide_policy lets own pages and inner resources through and refuses
 * other navigations as well as new windows. A refused address is opened outside if a user gesture
 * caused it and is_external_link accepts its scheme. Page-made documents pass that first step and
 * are checked again at the response, where the main frame can be told from inner ones.
 */
#include "platform/navigation.hpp"

#include "platform/app.hpp"
#include "platform/file_server.hpp"
#include "platform/opener.hpp"
#include "util/log.hpp"

namespace trovik::platform {
namespace {

// substr clamps to the text's end, so a text shorter than the prefix compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Documents a page can make out of its own text.
bool is_page_made(std::string_view uri) { return starts_with(uri, "data:") || starts_with(uri, "blob:"); }

// Frames and media of previews, and the documents the engine makes itself.
bool is_inner_resource(std::string_view uri) {
  const std::string files = file_url_base();
  // The empty base is ruled out first: every address starts with an empty prefix, so without this
  // test a file server that did not start would let all of them through.
  return (!files.empty() && starts_with(uri, files)) || is_page_made(uri) || uri == "about:blank" ||
         uri == "about:srcdoc";
}

// Only frames need page-made documents; as a window's page one would run
// outside our origin with whatever the page put into it. The navigation
// decision cannot tell a frame from the window, its response can.
gboolean refuse_page_made_window_page(WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (!uri || !is_page_made(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void open_outside(std::string_view uri) {
  if (!is_external_link(uri)) return;
  auto error = open_with_default_app(std::string(uri));
  if (!error.empty()) util::log_warn("opener", "could not open " + std::string(uri) + ": " + error);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& app = *static_cast<App*>(data);
  // Comes before the cast below, since a response decision is not a navigation decision.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return refuse_page_made_window_page(decision);
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    // Without a gesture the address is dropped, so a page's script cannot launch applications on
    // its own.
    if (webkit_navigation_action_is_user_gesture(action)) open_outside(target);
    return TRUE;
  }
  // FALSE leaves the decision to WebKit's default handling, which goes on with the load; TRUE
  // tells it the decision was settled here.
  if (is_own_page(app, target) || is_inner_resource(target)) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_is_user_gesture(action)) open_outside(target);
  return TRUE;
}

// Null tells WebKit that no new view was made for the request.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

bool is_own_page(const App& app, std::string_view uri) {
  if (starts_with(uri, kOrigin)) return true;
  const auto& dev = app.context().dev_url;
  return dev && starts_with(uri, *dev);
}

std::vector<std::string> own_page_patterns(const App& app) {
  std::vector<std::string> patterns{std::string(kOrigin) + "*"};
  if (const auto& dev = app.context().dev_url) patterns.push_back(*dev + "*");
  return patterns;
}

bool is_external_link(std::string_view uri) {
  return starts_with(uri, "http://") || starts_with(uri, "https://") || starts_with(uri, "mailto:") ||
         starts_with(uri, "tel:");
}

void guard_navigation(App& app, WebKitWebView* view) {
  // The handlers keep a bare pointer to the app, so it must outlive the view's signals.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &app);
}

}  // namespace trovik::platform

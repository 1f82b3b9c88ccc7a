#pragma once
// The shared web context and the webviews made in it.
#include <webkit2/webkit2.h>

#include <string>

#include "platform/config.hpp"

namespace trovik::platform {

class App;

// The context every webview shares: one persistent data store, our schemes.
WebKitWebContext* shared_web_context(App& app);

// A webview for `config` in the shared context; `related` shares its web process.
WebKitWebView* create_webview(App& app, const WindowConfig& config, WebKitWebView* related);

// The URL a window's page is loaded from.
std::string page_url(const App& app, const WindowConfig& config);

// The injected framework script with the key and label filled in.
std::string framework_script(const std::string& ipc_key, const std::string& label);

}  // namespace trovik::platform

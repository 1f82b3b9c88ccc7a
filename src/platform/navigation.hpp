#pragma once
// Which addresses a window may show, and where the rest go.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace trovik::platform {

class App;

inline constexpr std::string_view kScheme = "trovik";
inline constexpr std::string_view kOrigin = "trovik://localhost/";

// True for an address of our own pages (or the development server's).
bool is_own_page(const App& app, std::string_view uri);
// URL patterns the framework script is injected into.
std::vector<std::string> own_page_patterns(const App& app);

// Keeps top-level pages on our origin and refuses new windows; outside
// http, https, mailto and tel addresses go to the default application.
void guard_navigation(App& app, WebKitWebView* view);

// An address the default application may be asked to open.
bool is_external_link(std::string_view uri);

}  // namespace trovik::platform

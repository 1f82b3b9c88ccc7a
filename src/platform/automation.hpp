#pragma once
#include <webkit2/webkit2.h>

namespace trovik::platform {

class App;

// Lets a WebDriver session drive our windows (the --automation flag).
void enable_automation(App& app, WebKitWebContext* context);

}  // namespace trovik::platform

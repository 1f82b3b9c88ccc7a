#pragma once
#include <webkit2/webkit2.h>

#include <filesystem>

namespace trovik::platform {

class App;

// Serves trovik-file://localhost/<percent-encoded absolute path> for the
// files and folders the allow-list covers.
void register_file_scheme(App& app, WebKitWebContext* context);

}  // namespace trovik::platform

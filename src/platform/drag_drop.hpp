#pragma once
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace trovik::platform {

class App;

// Files dragged in from other applications reach the page as framework
// events ("trovik://drag-enter", "-over", "-drop", "-leave") with their paths,
// instead of as browser drop data.
void handle_file_drops(App& app, WebKitWebView* view, const std::string& label);

// Local paths of the file:// entries of a text/uri-list; other entries are skipped.
std::vector<std::string> paths_from_uri_list(const std::vector<std::string>& uris);

}  // namespace trovik::platform

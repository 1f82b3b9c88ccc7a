/*
 * Launches a URI through GIO and answers GIO's own error message on failure, or a fixed text when
 * none was set.
 */
#include "platform/opener.hpp"

#include <gio/gio.h>

namespace trovik::platform {

std::string open_with_default_app(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "no application can open it";
  if (error) g_error_free(error);
  return text;
}

}  // namespace trovik::platform

/*
 * Registers the file scheme on a web context with a handler that answers each request with a
 * permission-denied error, so no file is read through it.
 */
#include "platform/file_scheme.hpp"

#include "platform/navigation.hpp"

namespace trovik::platform {
namespace {

void refuse(WebKitURISchemeRequest* request, gpointer) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not allowed");
  webkit_uri_scheme_request_finish_error(request, error);
  // The request does not take ownership of the error.
  g_error_free(error);
}

}  // namespace

void register_file_scheme(App&, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, std::string(kFileScheme).c_str(), refuse, nullptr, nullptr);
}

}  // namespace trovik::platform

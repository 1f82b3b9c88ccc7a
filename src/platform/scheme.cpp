/*
 * Answers requests for the page scheme out of the embedded assets. register_schemes ties
 * serve_asset to a web context; a request's path is then unescaped, looked up through the app's
 * context and decompressed, and finish turns the bytes into a response. Failures go through finish
 * too, so a 404 or 500 carries the same security headers as a page. The App is handed to WebKit as
 * a bare pointer, so it must outlive the web context.
 */
#include "platform/scheme.hpp"

#include <brotli/decode.h>
#include <libsoup/soup.h>

#include "platform/app.hpp"
#include "platform/file_server.hpp"
#include "platform/navigation.hpp"

namespace trovik::platform {
namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* mime, std::string body, const App& app) {
  // The body moves to the heap because WebKit may read the stream after this function has
  // returned; the GBytes deletes the string when its last reference goes.
  auto* owned = new std::string(std::move(body));
  auto length = static_cast<gint64>(owned->size());
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // These headers replace the response's own, the content type included; under
  // nosniff a style sheet without it is dropped.
  soup_message_headers_set_content_type(headers, mime, nullptr);
  const auto& csp = app.context().content_security_policy;
  if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<App*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  char* path = g_uri_unescape_string(raw_path ? raw_path : "", nullptr);
  // A path with a broken escape unescapes to null, and an app without find_asset has nothing to
  // look in; both end as a 404.
  const Asset* asset = path && app.context().find_asset ? app.context().find_asset(path) : nullptr;
  g_free(path);
  if (!asset) {
    finish(request, 404, "text/plain", "Not Found", app);
    return;
  }
  auto body = decompress(*asset);
  if (!body) {
    finish(request, 500, "text/plain", "Broken asset", app);
    return;
  }
  finish(request, 200, std::string(asset->mime).c_str(), std::move(*body), app);
}

}  // namespace

std::optional<std::string> decompress(const Asset& asset) {
  std::string out(asset.original_size, '\0');
  // out_size goes in as the room available and comes back as the bytes written. An asset recorded
  // as 1000 bytes that unpacks to 990 gives nullopt, and so does one that needs more than 1000.
  size_t out_size = out.size();
  auto result = BrotliDecoderDecompress(asset.size, asset.data, &out_size, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != out.size()) return std::nullopt;
  return out;
}

void register_schemes(App& app, WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  std::string name(kScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  webkit_web_context_register_uri_scheme(context, name.c_str(), serve_asset, &app, nullptr);
  file_url_base();  // the local-file server is up before any page asks for a file
}

}  // namespace trovik::platform

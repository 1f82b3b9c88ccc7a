/*
 * Exposes the framework script linked into the binary as a string view, and decodes base64 text
 * with GLib.
 */
#include "platform/embedded.hpp"

#include <glib.h>

extern "C" {
extern const char trovik_framework_js[];
extern const char trovik_framework_js_end[];
}

namespace trovik::platform {

std::string_view embedded::framework_js() {
  // The length is the distance between the two symbols, so no terminating NUL is needed.
  return {trovik_framework_js, static_cast<size_t>(trovik_framework_js_end - trovik_framework_js)};
}

std::string base64_decode(const std::string& text) {
  gsize length = 0;
  guchar* data = g_base64_decode(text.c_str(), &length);
  // Passing the length keeps NUL bytes in the decoded data.
  std::string out(reinterpret_cast<char*>(data), length);
  g_free(data);
  return out;
}

}  // namespace trovik::platform

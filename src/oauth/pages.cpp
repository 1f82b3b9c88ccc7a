/*
 * Builds the HTML that the sign-in listener answers with and the HTTP bytes around it. The
 * forwarding page turns Google's redirect into a /finish request, which is answered with the
 * signed-in or the failed page. The pages share one template that inserts its arguments unescaped,
 * so text from a request has to be filtered before it gets there.
 */
#include <glib.h>

#include "oauth/google_signin.hpp"
#include "util/text.hpp"

namespace trovik::oauth {
namespace {

constexpr const char* kStyle =
    "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
    "background:#111;color:#eee;font-family:system-ui,-apple-system,\"Segoe UI\",Roboto,sans-serif}";
constexpr const char* kColumn = "body{flex-direction:column;text-align:center}";
// The token rode in on this page's address; keep it out of the history.
constexpr const char* kForgetAddress = "<script>history.replaceState(null,\"\",\"/finish\");</script>";

std::string page(const char* title, bool column, const std::string& head_script, const std::string& body) {
  return std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">") + head_script +
         "<title>" + title + "</title><style>" + kStyle + (column ? kColumn : "") + "</style></head><body>" + body +
         "</body></html>";
}

// A status not listed here is sent as "Not Found", so a new one needs its own line.
const char* reason_phrase(unsigned status) {
  if (status == 200) return "OK";
  if (status == 400) return "Bad Request";
  if (status == 403) return "Forbidden";
  return "Not Found";
}

// The failure detail can come from the request's query, so the characters that form markup (angle
// brackets, ampersand, quotes, slash) are left out. Letters and digits of any script pass.
bool shown_in_detail(char32_t c) {
  if (c == ' ' || c == '_' || c == '-' || c == '.' || c == ':') return true;
  if (g_unichar_isalpha(c)) return true;
  GUnicodeType t = g_unichar_type(c);
  return t == G_UNICODE_DECIMAL_NUMBER || t == G_UNICODE_LETTER_NUMBER || t == G_UNICODE_OTHER_NUMBER;
}

}  // namespace

std::string forwarding_page() {
  // The implicit flow's result is in the fragment, which browsers never send.
  // Without one the attempt is not ended from here: a request without the
  // state proves nothing, so the listener waits on to its limit.
  return page("Nolari Zuvavez - Signing in\u2026", false, "",
              "<p id=\"status\">Finishing sign-in\u2026</p><script>(function(){"
              "var h=window.location.hash,q=window.location.search;"
              "var r=h.length>1?h.substring(1):(q.length>1?q.substring(1):\"\");"
              "if(!r){document.getElementById(\"status\").textContent=\"Google sign-in failed: no_response\";"
              "r=\"error=no_response\";}"
              "window.location.replace(\"/finish?\"+r);})();</script>");
}

std::string signed_in_page() {
  return page("Nolari Zuvavez - Signed in", true, kForgetAddress,
              "<h1>\u2705 Signed in to Nolari Zuvavez</h1><p>You can close this tab and return to the app.</p>");
}

std::string sign_in_failed_page(std::string_view detail) {
  std::string kept;
  std::size_t count = 0;
  std::string valid = util::lossy_utf8(detail);
  util::for_each_char(valid, [&](char32_t c, std::string_view bytes) {
    // The limit counts characters kept, not bytes or characters dropped: "a<b>" gives "ab" and a
    // count of 2.
    if (count < 200 && shown_in_detail(c)) {
      kept.append(bytes);
      ++count;
    }
  });
  return page("Nolari Zuvavez - Sign-in failed", true, kForgetAddress,
              "<h1>\u26A0\uFE0F Sign-in failed</h1><p>" + kept + "</p><p>Return to Nolari Zuvavez and try again.</p>");
}

std::string http_page_bytes(unsigned status, std::string_view body) {
  // Content-Length is in bytes, as size() gives it, so the multi-byte signs in the pages are
  // counted in full.
  return "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) +
         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

}  // namespace trovik::oauth

/*
 * Holds the text rules for the sign-in's addresses. authorization_url builds the one the browser
 * opens, with its variable parts encoded by percent_encode; query_param later reads single values
 * out of the /finish query that comes back.
 */
#include <cstdlib>

#include "oauth/google_signin.hpp"
#include "util/text.hpp"

namespace trovik::oauth {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string redirect_uri() { return "http://127.0.0.1:" + std::to_string(kRedirectPort) + "/callback/"; }

std::string percent_encode(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    // As a signed char, a byte above 127 would give a negative index into digits; unsigned, 0xC3
    // gives 12 and 3, so "%C3".
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = query.find('&', start);
    std::string_view pair = query.substr(start, end == query.npos ? query.npos : end - start);
    std::size_t eq = pair.find('=');
    // Without "=", eq is npos and the key is the whole pair, so a bare name yields an empty value
    // rather than nullopt. Keys are compared undecoded.
    std::string_view key = pair.substr(0, eq);
    if (key == name) {
      std::string_view value = eq == pair.npos ? std::string_view() : pair.substr(eq + 1);
      std::string bytes;
      // A "%" without two hex digits after it is kept as it stands: "a%2Fb+c" gives "a/b c", while
      // "5%" stays "5%".
      for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '+') {
          bytes.push_back(' ');
        } else if (c == '%' && i + 2 < value.size() && hex_value(value[i + 1]) >= 0 && hex_value(value[i + 2]) >= 0) {
          bytes.push_back(static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2])));
          i += 2;
        } else {
          bytes.push_back(c);
        }
      }
      // UTF-8 is checked only after all escapes are joined, because one character can span
      // several: "%C3%A9" is a single letter.
      return util::lossy_utf8(bytes);
    }
    if (end == query.npos) return std::nullopt;
    start = end + 1;
  }
}

std::string choose_client_id(const char* override_value, std::string_view built_in) {
  if (override_value) {
    std::string_view v(override_value);
    if (util::is_valid_utf8(v) && util::has_non_space(v)) return std::string(v);
  }
  return std::string(built_in);
}

std::string authorization_url(std::string_view endpoint, std::string_view client_id, std::string_view state) {
  // The endpoint must not carry a query of its own, as "?" is added here. The state goes in
  // unencoded, which suits the hex text start_google_signin passes; other text would need
  // percent_encode.
  return std::string(endpoint) + "?client_id=" + percent_encode(client_id) +
         "&response_type=token&redirect_uri=" + percent_encode(redirect_uri()) + "&scope=" + percent_encode(kScope) +
         "&prompt=select_account&state=" + std::string(state);
}

}  // namespace trovik::oauth

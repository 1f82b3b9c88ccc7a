// The sign-in's text rules: URL encoding and decoding, the client id
// override, the authorization URL and the failure page's detail.
#include <gtest/gtest.h>

#include "oauth/google_signin.hpp"

namespace trovik::oauth {
namespace {

TEST(PercentEncode, KeepsUnreservedBytesOnly) {
  // Encoding works byte by byte, so the two-byte \xC3\xA9 becomes two escapes. A space becomes
  // %20, not a plus sign.
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"http://127.0.0.1:8917/callback/", "http%3A%2F%2F127.0.0.1%3A8917%2Fcallback%2F"},
      {"openid email profile", "openid%20email%20profile"},
      {"a+b%c&d=e?f#g", "a%2Bb%25c%26d%3De%3Ff%23g"},
      {"\xC3\xA9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode(in), out) << in;
}

TEST(QueryParam, FindsTheFirstPairAndDecodesIt) {
  struct Case {
    std::string query, name;
    std::optional<std::string> value;
  };
  // A key that is present without a value gives an empty string, and only a missing key gives
  // nullopt. The value starts after the first =, so t=a=b yields a=b. A broken escape stays as
  // written: in %%41 the first % has no two hex digits after it and is kept, then %41 becomes A,
  // giving %A. A decoded byte that is not valid UTF-8, such as %FF, turns into the replacement
  // character U+FFFD.
  const Case cases[] = {
      {"a=1&b=2", "b", "2"},
      {"a=1&a=2", "a", "1"},
      {"a", "a", ""},
      {"a=", "a", ""},
      {"x=1", "a", std::nullopt},
      {"", "a", std::nullopt},
      {"access_token=ab%2Bcd", "access_token", "ab+cd"},
      {"t=a+b", "t", "a b"},
      {"t=%41%6a", "t", "Aj"},
      {"t=100%", "t", "100%"},
      {"t=%4", "t", "%4"},
      {"t=%zz1", "t", "%zz1"},
      {"t=%%41", "t", "%A"},
      {"t=a=b", "t", "a=b"},
      {"%74=1", "t", std::nullopt},  // keys are not decoded
      {"T=1", "t", std::nullopt},
      {"t=%FF", "t", "\xEF\xBF\xBD"},
      {"t=%C3%A9", "t", "\xC3\xA9"},
      {"state=&access_token=x", "state", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(query_param(c.query, c.name), c.value) << c.query << " / " << c.name;
}

TEST(ChooseClientId, AnOverrideMustHoldSomethingBesideWhiteSpace) {
  const std::string built_in = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
  struct Case {
    const char* value;
    std::string expected;
  };
  // White space is judged by Unicode, so the ideographic space \xE3\x80\x80 counts as blank, and
  // bytes that are not UTF-8 are treated like an unset variable. A value that is used keeps its
  // outer spaces and tabs.
  const Case cases[] = {
      {nullptr, built_in},        {"", built_in},           {"   ", built_in},
      {"\t\n", built_in},         {"\xE3\x80\x80", built_in}, {"\xFF\xFE", built_in},
      {"mine", "mine"},           {" mine ", " mine "},      {"mine\t", "mine\t"},
  };
  // A null pointer must not be streamed as a C string, hence the "unset" label.
  for (const auto& c : cases) EXPECT_EQ(choose_client_id(c.value, built_in), c.expected) << (c.value ? c.value : "unset");
}

TEST(AuthorizationUrl, HasTheQueryInItsOrder) {
  // The redirect address is not an argument: the function supplies it, and it must name the port
  // that the listener binds.
  EXPECT_EQ(authorization_url("https://accounts.google.com/o/oauth2/v2/auth", "id-1 ", "0123456789abcdef0123456789abcdef"),
            "https://accounts.google.com/o/oauth2/v2/auth?client_id=id-1%20&response_type=token"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A8917%2Fcallback%2F&scope=openid%20email%20profile"
            "&prompt=select_account&state=0123456789abcdef0123456789abcdef");
}

// The paragraph of the failure page that shows the detail.
std::string shown_detail(const std::string& page) {
  const std::string before = "Sign-in failed</h1><p>";
  auto start = page.find(before);
  if (start == std::string::npos) return "<no detail paragraph>";
  start += before.size();
  return page.substr(start, page.find("</p>", start) - start);
}

TEST(SignInFailedPage, ShowsOnlySafeCharactersOfTheDetail) {
  const std::string letters300(300, 'x');
  // Letters and digits of any script shown here survive, as do spaces and a little punctuation
  // such as _ - : and the full stop; markup characters, quotes, tabs, newlines and emoji are
  // dropped. The 200 limit applies after that filtering: << followed by 300 letters still shows
  // 200 letters, not 198.
  const std::pair<std::string, std::string> cases[] = {
      {"access_denied", "access_denied"},
      {"sign-in request did not match", "sign-in request did not match"},
      {"<script>alert('x')</script>", "scriptalertxscript"},
      {"a\"b'c<d>e&f;g/h", "abcdefgh"},
      {"Zugriff verweigert: \xC3\xA9t\xC3\xA9 \xE5\x8C\x97\xE4\xBA\xAC \xD9\xA3.",
       "Zugriff verweigert: \xC3\xA9t\xC3\xA9 \xE5\x8C\x97\xE4\xBA\xAC \xD9\xA3."},
      {"tab\there\nnewline", "tabherenewline"},
      {letters300, letters300.substr(0, 200)},
      {"<<" + letters300, letters300.substr(0, 200)},
      {"\xF0\x9F\x98\x80 smile", " smile"},
  };
  for (const auto& [detail, shown] : cases) EXPECT_EQ(shown_detail(sign_in_failed_page(detail)), shown) << detail;
}

}  // namespace
}  // namespace trovik::oauth

/*
 * Checks which targets the open tool refuses and with which message, using inputs that are turned
 * down before a program could start. The same function serves two argument names, and the key
 * passed beside the arguments says which one to read. The second part tests the two text helpers
 * on their own: splitting an app name from its argument, and deciding whether text may be a URL
 * scheme.
 */
#include "agent/exec/open_target.hpp"

#include "temp_env.hpp"

using namespace trovik::agent;
using nlohmann::json;

class OpenTarget : public trovik::testing::TempEnv {};

// Every case here is refused before anything is launched.
TEST_F(OpenTarget, RefusalsTable) {
  const std::string refused_app =
      " is neither an existing path nor a plain app name. Pass an app name (notepad, code, chrome), an absolute "
      "path, or an https:// URL - never a shell command.";
  const std::string control = "the target contains control characters or is too long - pass an exact URL, path or app name";
  struct Case {
    const char* key;
    std::string target;
    std::string error;
  } cases[] = {
      {"url", "   ", "nothing to open"},
      {"target", "", "nothing to open"},
      {"url", "https://a.example/\tb", control},
      {"target", "code\x7F", control},
      {"target", "code\xC2\x85x", control},  // U+0085
      {"url", "https://a.example/" + std::string(2049 - 18, 'a'), control},
      {"url", "ftp://files.example/x", "only http(s), file and mailto URLs can be opened (got \"ftp:\"). Pass an exact https:// URL."},
      {"url", "Example.COM", "only http(s), file and mailto URLs can be opened (got \"example.com:\"). Pass an exact https:// URL."},
      {"target", "javascript://alert(1)", "only http(s), file and mailto URLs can be opened (got \"javascript:\"). Pass an exact https:// URL."},
      {"target", "\\\\server\\share", "network (UNC) paths are not opened automatically - open the folder yourself or use a local path"},
      {"target", "rm -rf /", "open_app opens installed applications only: rm -rf /"},
      {"target", "bash;reboot", "\"bash;reboot\"" + refused_app},
      {"target", "$(id)", "\"$(id)\"" + refused_app},
      {"target", "no-such-app-xyz /etc/passwd", "open_app opens installed applications only: no-such-app-xyz /etc/passwd"},
      {"target", "code --extensions-dir=/tmp/x", "open_app opens installed applications only: code --extensions-dir=/tmp/x"},
      {"target", "code /no/such/file", "open_app opens installed applications only: code /no/such/file"},
      {"target", "code ftp://x", "only http(s), file and mailto URLs can be opened (got \"code ftp:\"). Pass an exact https:// URL."},
      {"target", "code mailto-list", "open_app opens installed applications only: code mailto-list"},
  };
  // Compares the whole value, so a refusal must carry the error and no other field.
  for (const auto& c : cases)
    EXPECT_EQ(exec_open_target({{c.key, c.target}}, c.key).value, json({{"error", c.error}})) << c.target;
  // Exactly 2,048 bytes passes the length check (and then fails on the scheme).
  auto at_limit = exec_open_target({{"url", "ftp://" + std::string(2042, 'a')}}, "url");
  EXPECT_NE(at_limit.value["error"], control);
}

// The split is made at the first whitespace, so "code /tmp/a b" keeps the later space in its
// second half. U+3000 takes three bytes in UTF-8 and has to be skipped as a whole, or the second
// half would begin with broken text.
TEST(OpenTargetText, SplitAndSchemeChars) {
  struct Split {
    std::string text;
    std::optional<std::pair<std::string, std::string>> parts;
  } splits[] = {
      {"code /tmp/a b", std::pair{"code", "/tmp/a b"}},
      {"code\xE3\x80\x80/x", std::pair{"code", "/x"}},  // U+3000
      {"code", std::nullopt},
      {" x", std::pair{"", "x"}},
  };
  for (const auto& s : splits) {
    auto got = next_whitespace_split(s.text);
    ASSERT_EQ(got.has_value(), s.parts.has_value()) << s.text;
    // Rows without whitespace have no halves to compare; the check above has already confirmed
    // that both sides are empty.
    if (got) {
      EXPECT_EQ(std::pair(std::string(got->first), std::string(got->second)), *s.parts);
    }
  }
  EXPECT_TRUE(is_scheme_chars("gnome-text_editor.2+"));
  // Empty text has no forbidden character and passes, so a caller that needs a real scheme has to
  // check for emptiness itself.
  EXPECT_TRUE(is_scheme_chars(""));
  EXPECT_FALSE(is_scheme_chars("a/b"));
  // Letters are limited to ASCII; the two bytes of an accented one are refused.
  EXPECT_FALSE(is_scheme_chars("caf\xC3\xA9"));
}

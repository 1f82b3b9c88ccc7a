/*
 * Checks how Markdown is turned into plain text for the application that will receive it.
 * format_for_app returns nothing when the text should go out unchanged, either because of the
 * target's kind or window title or because the text holds too little markup. Otherwise it returns
 * the converted text, covering blocks such as headings, lists, tables, quotes and code fences.
 * strip_inline_markdown is tested by itself for the markup inside a line.
 */
#include "agent/exec/text_format.hpp"

#include <gtest/gtest.h>

using namespace trovik::agent;

// The first four rows have convertible text and are left alone because of the target; "GITHUB"
// shows that the title's case does not matter. The remaining rows go to ordinary targets but hold
// nothing that sets off a conversion: single emphasis, a numbered list or a relative link is not
// enough.
TEST(FormatForApp, LeftAlone) {
  struct Case {
    const char* text;
    const char* kind;
    const char* title;
  };
  const Case cases[] = {
      {"# Title\n\n**bold**", "editor", ""},
      {"# Title\n\n**bold**", "terminal", ""},
      {"# Title\n\n**bold**", "browser", "Fix the parser \xc2\xb7 Pull Request #4 \xc2\xb7 GITHUB"},
      {"# Title\n\n**bold**", "other", "Notes - Obsidian"},
      {"**", "other", ""},
      {"a *single* emphasis only", "other", ""},
      {"3. first\n7. second", "other", ""},
      {"plain words, nothing marked", "office", ""},
      {"see [docs](./relative/path) and `code`", "other", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_for_app(c.text, c.kind, c.title), std::nullopt) << c.text;
}

// Once something sets off the conversion, weaker markup is rewritten as well: "(*emph*)" becomes
// "(emph)" below a heading, though single emphasis alone changes nothing. Numbered items are
// counted afresh, so 3 and 7 become 1 and 2. Code inside a fence is kept as it is, even when the
// fence is never closed.
TEST(FormatForApp, ConvertedTexts) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"**word**", "word"},
      {"# Title\nSome **bold** line\n\n- one\n- two", "Title\nSome bold line\n\n\xe2\x80\xa2 one\n\xe2\x80\xa2 two"},
      {"# H\n3. first\n7. second\n   8. nested", "H\n1. first\n2. second\n  - nested"},
      {"| Name | Value |\n|:---|---:|\n| **a** | 1 |", "Name | Value\na | 1"},
      {"# L\nSee [docs](https://x.org/d), [https://a.b](https://a.b) and [rel](./p)",
       "L\nSee docs (https://x.org/d), https://a.b and [rel](./p)"},
      {"# Q\n> first\n>\n> third",
       "Q\n\xe2\x80\x9c"
       "first\xe2\x80\x9d\n\n\xe2\x80\x9cthird\xe2\x80\x9d"},
      {"# Code\n```js\n**x** = `1`\n```\nafter", "Code\n**x** = `1`\nafter"},
      {"# Open fence\n```\nkept *as is*", "Open fence\nkept *as is*"},
      {"# A\n\n\n\n\n\npara\n\n---", "A\n\npara"},
      {"# T\nuse snake_case and a*b, and (*emph*) too", "T\nuse snake_case and a*b, and (emph) too"},
      {"## Steps ##\r\n* a\r\n  * b\r\n\t\t* deep", "Steps\n\xe2\x80\xa2 a\n  \xe2\x80\xa2 b\n      \xe2\x80\xa2 deep"},
      {"# Mixed\n- bullet\n1. number", "Mixed\n\xe2\x80\xa2 bullet\n1. number"},
      {"#\xc2\xa0Non-breaking heading\n**b**", "Non-breaking heading\nb"},
  };
  for (const auto& c : cases) {
    auto got = format_for_app(c.text, "other", "Untitled");
    // Stops the test here, as got is dereferenced next.
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

// Markers inside words, next to a space or without a partner stay, and emphasis does not reach
// across a line break. A link whose text differs from its address keeps both.
TEST(FormatForApp, InlineRewritesInOrder) {
  struct Case {
    const char* line;
    const char* expected;
  };
  const Case cases[] = {
      {"***both*** ~~gone~~ `code` __u__ ![alt](img.png)", "both gone code u alt"},
      {"*start* and _under_ end.", "start and under end."},
      {"2*3*4 stays, file_name_here stays", "2*3*4 stays, file_name_here stays"},
      {"*not closed", "*not closed"},
      {"* spaced*", "* spaced*"},
      {"[a](http://x.y)", "a (http://x.y)"},
      {"*a\nb*", "*a\nb*"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_inline_markdown(c.line), c.expected) << c.line;
}

#include "util/text.hpp"
#include "util/text_cut.hpp"

#include <gtest/gtest.h>

using namespace trovik;
using namespace trovik::util;

struct CutCase {
  const char* text;
  std::size_t n;
  const char* truncated;
  const char* with_ellipsis;
};

TEST(TextCut, TruncateTable) {
  const CutCase cases[] = {
      {"abc def", 7, "abc def", "abc def"},
      {"abc def", 5, "abc\u2026", "abc d\u2026"},
      {"abc def", 6, "abc d\u2026", "abc de\u2026"},
      {"abc def", 4, "abc\u2026", "abc \u2026"},
      {"\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9", 5, "\u00e9\u00e9\u00e9\u2026", "\u00e9\u00e9\u00e9 \u00e9\u2026"},
      {"\U0001F600\U0001F600\U0001F600", 2, "\U0001F600\u2026", "\U0001F600\U0001F600\u2026"},
      {"ab\u3000 cd", 4, "ab\u2026", "ab\u3000 \u2026"},
      {"", 3, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::truncate_chars(c.text, c.n), c.truncated) << c.text << " " << c.n;
    EXPECT_EQ(util::truncate_chars_ellipsis(c.text, c.n), c.with_ellipsis) << c.text << " " << c.n;
  }
}

TEST(TextCut, ElideMiddleKeepsQuarterHeadAndReportsOmitted) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += static_cast<char>('a' + i % 26);
  auto out = util::elide_middle(text, 3000);
  std::string marker = "\n\u2026[7000 chars omitted from the middle]\u2026\n";
  EXPECT_EQ(out, text.substr(0, 750) + marker + text.substr(10000 - 2250));
  EXPECT_EQ(util::elide_middle(text.substr(0, 3000), 3000), text.substr(0, 3000));
}

TEST(TextCut, ElideMiddleSmallLimitKeepsOnlyTail) {
  EXPECT_EQ(util::elide_middle("\u00e9bcdef", 3), "\n\u2026[3 chars omitted from the middle]\u2026\ndef");
  EXPECT_EQ(util::elide_middle("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 4),
            "\u00e9\n\u2026[4 chars omitted from the middle]\u2026\n\u00e9\u00e9\u00e9");
}

TEST(TextCut, InvalidBytesCountAsOneCharacterAndAreNotSplit) {
  std::string text = "a\xff\xfe" "bcd";
  EXPECT_EQ(util::char_count(text), 6u);
  EXPECT_EQ(util::truncate_chars_ellipsis(text, 3), "a\xff\xfe\u2026");
}

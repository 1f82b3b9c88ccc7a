/*
 * Checks the text-shortening helpers and the Unicode trimmer. Limits count characters rather than
 * bytes, so the inputs mix ASCII, accented letters, emoji and invalid bytes. The cutting tests
 * compare whole results with fixed strings, while the trimming test compares against a plain
 * forward scan over many generated strings.
 */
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

// truncate_chars fits the ellipsis into n and drops white space before it: n = 5 on "abc def"
// takes the 4 characters "abc ", giving "abc" and the ellipsis. truncate_chars_ellipsis takes all
// 5 and adds the ellipsis on top.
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
  // The limit covers the kept text only: 3000 / 4 = 750 from the head, 2250 from the tail, 7000
  // omitted, and the marker comes on top.
  std::string marker = "\n\u2026[7000 chars omitted from the middle]\u2026\n";
  EXPECT_EQ(out, text.substr(0, 750) + marker + text.substr(10000 - 2250));
  EXPECT_EQ(util::elide_middle(text.substr(0, 3000), 3000), text.substr(0, 3000));
}

TEST(TextCut, ElideMiddleSmallLimitKeepsOnlyTail) {
  // 3 / 4 rounds down to 0, so no head is left; a limit of 4 gives 1 and 3.
  EXPECT_EQ(util::elide_middle("\u00e9bcdef", 3), "\n\u2026[3 chars omitted from the middle]\u2026\ndef");
  EXPECT_EQ(util::elide_middle("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 4),
            "\u00e9\n\u2026[4 chars omitted from the middle]\u2026\n\u00e9\u00e9\u00e9");
}

TEST(TextCut, InvalidBytesCountAsOneCharacterAndAreNotSplit) {
  // Split in two because "bcd" would otherwise be read as further hex digits of \xfe.
  std::string text = "a\xff\xfe" "bcd";
  EXPECT_EQ(util::char_count(text), 6u);
  EXPECT_EQ(util::truncate_chars_ellipsis(text, 3), "a\xff\xfe\u2026");
}

// Trimming reads the end backwards; it must end where reading every
// character from the start says the last one that is not white space ends,
// also around broken and cut-off sequences.
TEST(TrimUnicode, EndsWhereReadingFromTheStartDoes) {
  auto forward_end = [](std::string_view s, std::size_t start) {
    std::size_t end = start, pos = start;
    while (pos < s.size())
      if (!is_unicode_space(decode_utf8(s, pos))) end = pos;
    return end;
  };
  // ASCII and multi-byte spaces (U+0085, U+00A0, U+2000, U+3000), their
  // lead and continuation bytes alone, a 4-byte letter's bytes, a letter.
  const std::vector<std::string> pieces = {" ", "\t", "\xC2\x85", "\xC2\xA0", "\xE2\x80\x80", "\xE3\x80\x80", "\xC2",
                                           "\x80", "\xA0", "\xE2", "\xF0\x90", "\x80\x80", "a"};
  for (std::size_t length = 0; length <= 4; ++length) {
    // Works as an odometer in base 13, one digit per piece, so each sequence of up to four pieces
    // is tried: 1 + 13 + 169 + 2197 + 28561 = 30941 strings.
    std::vector<std::size_t> digits(length, 0);
    for (;;) {
      std::string text;
      for (auto d : digits) text += pieces[d];
      auto trimmed = trim_unicode(text);
      // Subtracting the pointers needs trimmed to be a view into text, not a copy.
      std::size_t start = trimmed.data() - text.data();
      EXPECT_EQ(start + trimmed.size(), std::max(start, forward_end(text, start))) << ::testing::PrintToString(text);
      std::size_t i = 0;
      while (i < length && ++digits[i] == pieces.size()) digits[i++] = 0;
      if (i == length) break;
    }
  }
}

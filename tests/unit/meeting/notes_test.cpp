/*
 * Checks how transcript entries are cut to a byte budget from the newest end, and how a notes
 * heading is formed from a mode and a time. The entry helper builds the records for the first
 * test, varying only speaker and text. The heading test sets TZ for the whole process before
 * formatting, because the expected strings are in local time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "meeting/notes.hpp"
#include "meeting/state.hpp"

namespace trovik::meeting {
namespace {

TranscriptEntry entry(std::string speaker, std::string text) { return {1, std::move(speaker), std::move(text), 0}; }

TEST(TranscriptTail, NewestLinesWithinTheByteBudget) {
  EXPECT_EQ(transcript_tail_of({}, 100), "");
  EXPECT_EQ(transcript_tail_of({entry("me", "Hello"), entry("them", "Hi there")}, 100), "ME: Hello\nTHEM: Hi there");

  std::vector<TranscriptEntry> many;
  for (int i = 0; i < 80; ++i) many.push_back(entry("me", std::string(95, 'a' + i % 26)));  // 99 bytes a line
  std::string tail = transcript_tail_of(many, 7000);
  std::vector<std::string> lines;
  // Running while at <= size also collects the last line, which has no newline after it.
  for (std::size_t at = 0, nl; at <= tail.size(); at = nl + 1) {
    nl = tail.find('\n', at);
    if (nl == std::string::npos) nl = tail.size();
    lines.push_back(tail.substr(at, nl - at));
  }
  // Each line costs 99 bytes plus a newline, so 7000 bytes hold 70 of the 80; the marker is an
  // extra line outside the budget.
  ASSERT_EQ(lines.size(), 71u);
  EXPECT_EQ(lines.front(), "[\u2026 earlier transcript omitted]");
  EXPECT_EQ(lines[1], "ME: " + many[10].text);

  std::string huge(500, 'x');
  EXPECT_EQ(transcript_tail_of({entry("them", huge)}, 10), "THEM: " + huge);  // the newest line stays whole
  EXPECT_EQ(transcript_tail_of({entry("me", "old"), entry("them", huge)}, 10),
            "[\u2026 earlier transcript omitted]\nTHEM: " + huge);
  // Bytes, not characters.
  EXPECT_EQ(transcript_tail_of({entry("me", "ab"), entry("me", "\u00e9\u00e9")}, 16), "ME: ab\nME: \u00e9\u00e9");
  // The lines cost 7 and 9 bytes with their newlines, 16 in all, so 15 drops the older one.
  EXPECT_EQ(transcript_tail_of({entry("me", "ab"), entry("me", "\u00e9\u00e9")}, 15),
            "[\u2026 earlier transcript omitted]\nME: \u00e9\u00e9");
}

TEST(NotesHeading, ByModeWithLocalTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::time_t may_6_2024_1407 = 1715004420;
  EXPECT_EQ(notes_heading("meeting", may_6_2024_1407), "Meeting notes - 2024-05-06 14:07");
  EXPECT_EQ(notes_heading("practice", may_6_2024_1407), "Interview practice - 2024-05-06 14:07");
  EXPECT_EQ(notes_heading("interview", may_6_2024_1407), "Interview notes - 2024-05-06 14:07");
  // An empty mode falls back to the meeting heading.
  EXPECT_EQ(notes_heading("", may_6_2024_1407), "Meeting notes - 2024-05-06 14:07");
}

}  // namespace
}  // namespace trovik::meeting

// What a transcribed text must pass before it reaches the transcript.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meeting/glossary.hpp"
#include "meeting/text_filters.hpp"
#include "meeting/transcription.hpp"

namespace trovik::meeting {
namespace {

// Puts one space between copies and none at the ends, so repeated("hello", 3) gives "hello hello
// hello" and zero times gives an empty string.
std::string repeated(const std::string& word, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i ? " " : "") + word;
  return out;
}

// Repeated runs shrink to one copy, and the result is dropped when three times the remaining words
// is still less than the original count. "we can we can we can go" goes from 7 words to 3, and 3 x
// 3 = 9 covers 7, so it is kept.
TEST(RepeatFilter, CollapsesRunsAndDropsMostlyRepetition) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  for (const auto& c : std::vector<Case>{
           {"", std::nullopt},
           {"   ", std::nullopt},
           {repeated("hello", 10), std::nullopt},  // 3 x 1 word is below the 10 it had
           {"hello hello", "hello"},
           {"we can we can we can go", "we can go"},
           {"Yes, yes. Fine", "Yes, Fine"},  // compared without the punctuation, in lower case
           {"one two three four five six seven eight nine ten", "one two three four five six seven eight nine ten"},
           {"a b c d a b c d a b c d", "a b c d"},             // 12 words, 4 remain: 3 x 4 reaches 12
           {"a b c d a b c d a b c d a b c d", std::nullopt},  // 16 words, 4 remain
           {"... ... word", "... ... word"},                    // empty after trimming: never equal
       }) {
    EXPECT_EQ(drop_repeated_text(c.text), c.expected) << c.text;
  }
}

TEST(HallucinationFilter, WhatSilenceProduces) {
  for (const char* text : {"", "Thank you.", "  thanks for watching!", "Music", "Subtitles by the Amara.org community",
                           "please subscribe to my channel", "...", "Okay"})
    EXPECT_TRUE(is_hallucinated_text(text)) << text;
  // Each of these holds or resembles a stock phrase but goes on past it, which makes it real
  // speech: "Okay" alone is refused, "okay then" is not.
  for (const char* text : {"Thank you, everyone", "so what do we do", "okay then", "bye for now"})
    EXPECT_FALSE(is_hallucinated_text(text)) << text;
}

TEST(EchoMeasure, WordSetsAndOverlap) {
  // Two-letter words such as "an" and "ox" are not counted, and "The" and "THE" fold into one
  // entry.
  EXPECT_EQ(word_set("The cat, THE dog; an ox"), (std::set<std::string>{"the", "cat", "dog"}));
  // The quotation marks go while ü and ß stay, so trimming has to recognise letters beyond ASCII.
  EXPECT_EQ(trim_to_alphanumeric("«Grüße!»"), "Grüße");
  EXPECT_EQ(word_overlap("", "anything here"), 0.0f);
  // The extra "we" does not lower the score, because words that short never enter the sets being
  // compared.
  EXPECT_EQ(word_overlap("we ship the release on friday", "ship the release on friday"), 1.0f);
  // Two of four words are shared, 2 / 4 = 0.5. Dividing by the union of both sets would give 2 / 6
  // instead.
  EXPECT_FLOAT_EQ(word_overlap("alpha beta gamma delta", "alpha beta other words"), 0.5f);
}

TEST(ClipLines, EchoOfTheSpeakersIsDroppedFromTheMicrophone) {
  ClipOutcome them = Transcribed{"we ship the release on friday morning"};
  ClipOutcome echo = Transcribed{"the release on friday morning"};
  ClipOutcome own = Transcribed{"sounds good to me"};
  // Every counted word of the microphone text also occurs in what the speakers played, so only the
  // "them" line survives.
  EXPECT_EQ(filtered_lines(them, echo), (std::vector<Line>{{"them", "we ship the release on friday morning"}}));
  EXPECT_EQ(filtered_lines(them, own), (std::vector<Line>{{"them", "we ship the release on friday morning"},
                                                          {"me", "sounds good to me"}}));
  // With no speaker clip there is nothing to compare against, so the text dropped above is now
  // kept as the user's own.
  EXPECT_EQ(filtered_lines(NoClip{}, echo), (std::vector<Line>{{"me", "the release on friday morning"}}));
  // A failed clip adds no line, and the stock phrase on the other side is filtered out, which
  // leaves an empty list.
  EXPECT_EQ(filtered_lines(Failed{"x"}, Transcribed{"Thank you."}), std::vector<Line>{});
}

TEST(FallbackReply, LinesContinuationsAndPlaceholders) {
  struct Case {
    std::string reply;
    std::vector<Line> expected;
  };
  // A line without an exact upper-case prefix continues the line before it, or is dropped if no
  // speaker has been named yet; "them:" in lower case therefore counts as stray text. A
  // placeholder must be the whole text, so "N/A" vanishes but "none at all" stays.
  for (const auto& c : std::vector<Case>{
           {"THEM: hello\nthere\nME: (silence)", {{"them", "hello there"}}},
           {"stray words\nME:  fine thanks \n\nTHEM: N/A", {{"me", "fine thanks"}}},
           {"THEM: [inaudible]\nME: no speech.", {}},
           {"them: lower case prefix\nME: ok", {{"me", "ok"}}},
           {"ME: first\nTHEM: second", {{"me", "first"}, {"them", "second"}}},
           {"THEM:\nME: none at all", {{"me", "none at all"}}},
       }) {
    EXPECT_EQ(parse_fallback_reply(c.reply), c.expected) << c.reply;
  }
}

TEST(Glossary, TermsFromTheProfile) {
  MeetingProfile profile;
  // "Nolari" follows "x", so it starts no sentence; "Meet", "Email" and
  // "Tomorrow" do.
  profile.projects = "trovikdesk again; A-1 x";
  profile.about = "Nolari builds TrovikDesk at ACME with GPT-4o and k8s. Meet Anna, and the iOS app. Email me@x.org or "
                  "https://x.io (Anna again) C++ and c++. Review: Tomorrow";
  // Terms from projects come before those from about, repeats such as "Anna" are listed once, and
  // the mail address and the link give no term.
  EXPECT_EQ(build_glossary(profile),
            (std::vector<std::string>{"A-1", "Nolari", "TrovikDesk", "ACME", "GPT-4o", "k8s", "Anna", "iOS", "C++"}));
  EXPECT_EQ(glossary_prompt({}), "");
  EXPECT_EQ(glossary_prompt({"TrovikDesk", "ACME"}), "Glossary: TrovikDesk, ACME.");
  // The flag wins over the texts, which are all still filled in here.
  profile.skip_context = true;
  EXPECT_TRUE(build_glossary(profile).empty());
}

TEST(Glossary, AtMostFortyTermsAndASixHundredCharacterPrompt) {
  MeetingProfile profile;
  for (int i = 0; i < 50; ++i) profile.session_context += "x Name" + std::to_string(i) + " ";
  auto terms = build_glossary(profile);
  ASSERT_EQ(terms.size(), 40u);
  EXPECT_EQ(terms.back(), "Name39");
  // Joined in full these would take 40 x 30 letters plus separators, well over 1200 characters, so
  // the prompt has to be cut to its limit.
  std::vector<std::string> long_terms(40, std::string(30, 'Q'));
  EXPECT_EQ(glossary_prompt(long_terms).size(), 600u);
}

}  // namespace
}  // namespace trovik::meeting

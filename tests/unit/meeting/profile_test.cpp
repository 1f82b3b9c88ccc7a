// The meeting profile's file: what reads as a profile, what makes the whole
// file unreadable, and the form a save writes.
#include <gtest/gtest.h>

#include <string>

#include "meeting/profile.hpp"

namespace trovik::meeting {
namespace {

TEST(MeetingProfileFile, WhatReadsAsAProfile) {
  struct Case {
    const char* what;
    std::string text;
    bool readable;
  };
  // One bad field makes the whole text unreadable instead of being skipped, while unknown keys are
  // ignored whatever they hold. A key may recur in different sources but not within one object.
  // The value 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold.
  const Case cases[] = {
      {"empty object", "{}", true},
      {"unknown keys at both levels", R"({"x":1,"sources":[{"url":"u","y":null}]})", true},
      {"a source with only its url", R"({"sources":[{"url":"u"}]})", true},
      {"trailing white space", "{}\n \t", true},
      {"the same key in two sources", R"({"sources":[{"url":"a"},{"url":"b"}]})", true},
      {"a text given twice", R"({"about":"a","about":"b"})", false},
      {"a source key given twice", R"({"sources":[{"url":"a","url":"b"}]})", false},
      {"null in place of a text", R"({"style":null})", false},
      {"null in place of the sources", R"({"sources":null})", false},
      {"a source without url", R"({"sources":[{"title":"t"}]})", false},
      {"negative chars", R"({"sources":[{"url":"u","chars":-1}]})", false},
      {"fractional chars", R"({"sources":[{"url":"u","chars":1.5}]})", false},
      {"fetched_at_ms beyond i64", R"({"sources":[{"url":"u","fetched_at_ms":9223372036854775808}]})", false},
      {"skip_context as text", R"({"skip_context":"yes"})", false},
      {"trailing text", "{} x", false},
      {"not an object", "[]", false},
      {"invalid UTF-8", "{\"about\":\"\xff\"}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_meeting_profile(c.text).has_value(), c.readable) << c.what;

  auto only_url = parse_meeting_profile(R"({"sources":[{"url":"u"}],"skip_context":true})");
  // Stops the test here if parsing failed, since the lines below dereference the result.
  ASSERT_TRUE(only_url);
  ASSERT_EQ(only_url->sources.size(), 1u);
  const SourceNote& note = only_url->sources[0];
  EXPECT_EQ(note.url, "u");
  EXPECT_EQ(note.title, "");
  EXPECT_EQ(note.error, "");
  EXPECT_EQ(note.chars, 0u);
  EXPECT_EQ(note.fetched_at_ms, 0);
  EXPECT_TRUE(only_url->skip_context);
}

TEST(MeetingProfileFile, WrittenInTheFormatsOrderAndReadBackWhole) {
  MeetingProfile p;
  p.about = "Engineer";
  // A negative fetched_at_ms is valid and must survive the round trip, unlike a negative chars,
  // which makes the file unreadable.
  p.sources = {{"https://a.example", "A", 12, "", -3}, {"https://b.example", "", 0, "404 / direct: timeout", 5}};
  p.research = "Brief";
  p.skip_context = true;
  // Comparing the dumped text makes key order part of the check: "sources" comes before
  // "research", which an alphabetically sorted object would reverse. Empty fields are written too.
  EXPECT_EQ(to_json(p).dump(),
            R"({"about":"Engineer","projects":"","session_context":"","style":"",)"
            R"("sources":[{"url":"https://a.example","title":"A","chars":12,"error":"","fetched_at_ms":-3},)"
            R"({"url":"https://b.example","title":"","chars":0,"error":"404 / direct: timeout","fetched_at_ms":5}],)"
            R"("research":"Brief","skip_context":true})");
  // Reads the indented form, so the result must not depend on white space. Both sides are then
  // compared as JSON, which covers every field that is written.
  auto back = parse_meeting_profile(to_json(p).dump(2));
  ASSERT_TRUE(back);
  EXPECT_EQ(to_json(*back), to_json(p));
}

TEST(MeetingProfileArgument, AWrongValueIsNamedAsTheReaderSaysIt) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"about":5})", "invalid type: integer `5`, expected a string"},
      {R"({"sources":{}})", "invalid type: map, expected a sequence"},
      {R"({"sources":[{"title":"t"}]})", "missing field `url`"},
      {R"({"sources":["u"]})", "invalid type: string \"u\", expected struct SourceNote"},
      {R"([1])", "invalid type: sequence, expected struct MeetingProfile"},
  };
  for (const auto& [text, message] : cases) {
    try {
      profile_from_json(nlohmann::json::parse(text));
      // Reached only when nothing was thrown; without it a wrongly accepted value would pass
      // unnoticed.
      ADD_FAILURE() << text << " was read";
    } catch (const std::runtime_error& e) {
      // The JSON library's own exceptions do not derive from std::runtime_error, so one of them
      // would escape this handler and fail the test. The messages must come from the reader
      // itself.
      EXPECT_EQ(std::string(e.what()), message) << text;
    }
  }
}

}  // namespace
}  // namespace trovik::meeting

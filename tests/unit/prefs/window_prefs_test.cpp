// Reading, writing and merging window_prefs.json.
#include <gtest/gtest.h>

#include "prefs/window_prefs.hpp"

namespace trovik {
namespace {

// Each row pairs a file text with the prefs it must give, or nullopt when the text is refused as a
// whole. Missing members keep their defaults and unknown ones are ignored, but a repeated key,
// text after the closing brace, a wrong type or a byte that is not UTF-8 rejects everything. So
// does 2147483648, one above the largest int32.
TEST(WindowPrefsFile, StrictReading) {
  WindowPrefs defaults;
  WindowPrefs taskbar;
  taskbar.hide_from_taskbar = true;
  WindowPrefs loud;
  // The capitals are expected back as written: reading the file does not normalise this value,
  // normalize_working_banner does.
  loud.working_banner = "ALWAYS";
  WindowPrefs placed;
  placed.banner_pos = std::array<std::int32_t, 2>{-5, 20};
  struct Case {
    const char* text;
    std::optional<WindowPrefs> expected;
  } cases[] = {
      {R"({"hide_from_taskbar": true})", taskbar},
      {R"({"working_banner": "ALWAYS"})", loud},
      {R"({"banner_pos": [-5, 20], "unknown": 1})", placed},
      {"{}", defaults},
      {R"({"hide_from_taskbar": true, "hide_from_taskbar": false})", std::nullopt},
      {R"({"hide_from_taskbar": true} x)", std::nullopt},
      {R"({"banner_pos": [1, 2, 3]})", std::nullopt},
      {R"({"banner_pos": [2147483648, 0]})", std::nullopt},
      {R"({"banner_pos": [1.5, 0]})", std::nullopt},
      {R"({"share_usage_stats": "yes"})", std::nullopt},
      {R"([true])", std::nullopt},
      {"not json", std::nullopt},
      {"{\"working_banner\": \"\xff\"}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_window_prefs_file(c.text), c.expected) << c.text;
}

TEST(WindowPrefsFile, WrittenFormIsPrettyOrderedWithoutTrailingNewline) {
  WindowPrefs p;
  p.banner_pos = std::array<std::int32_t, 2>{10, 20};
  // The keys keep this order: a JSON type that sorts its keys would put banner_pos first and fail
  // here.
  EXPECT_EQ(to_json(p).dump(2),
            "{\n"
            "  \"hide_from_taskbar\": false,\n"
            "  \"start_in_background\": false,\n"
            "  \"hide_from_screen_share\": true,\n"
            "  \"share_usage_stats\": true,\n"
            "  \"working_banner\": \"auto\",\n"
            "  \"banner_pos\": [\n"
            "    10,\n"
            "    20\n"
            "  ],\n"
            "  \"ocella_on\": false\n"
            "}");
  // The compact form writes an unset banner_pos as null instead of leaving the member out.
  EXPECT_EQ(serialize_window_prefs(WindowPrefs{}),
            R"({"hide_from_taskbar":false,"start_in_background":false,"hide_from_screen_share":true,)"
            R"("share_usage_stats":true,"working_banner":"auto","banner_pos":null,"ocella_on":false})");
}

TEST(WindowPrefs, WorkingBannerIsNormalised) {
  // Surrounding spaces and case are dropped before matching, so " Never " gives never; unknown or
  // empty text falls back to auto.
  std::pair<const char*, const char*> cases[] = {
      {"always", "always"}, {" Never ", "never"}, {"ALWAYS", "always"}, {"sometimes", "auto"}, {"", "auto"}};
  for (auto [in, out] : cases) EXPECT_EQ(normalize_working_banner(in), out) << in;
}

TEST(WindowPrefs, CommandArgumentTakesDefaultsForMissingMembersAndRejectsWrongTypes) {
  auto p = window_prefs_from_json({{"start_in_background", true}});
  EXPECT_TRUE(p.start_in_background);
  // This default is true, so a missing boolean has to keep the struct's value, not become false.
  EXPECT_TRUE(p.share_usage_stats);
  EXPECT_FALSE(p.banner_pos);
  // A bad argument throws where the file reader returns nullopt, and 1 does not count as true.
  for (const char* bad : {R"({"hide_from_taskbar": 1})", R"({"banner_pos": [1]})", R"({"working_banner": 3})", "[]"})
    EXPECT_THROW(window_prefs_from_json(nlohmann::json::parse(bad)), std::runtime_error) << bad;
}

TEST(WindowPrefs, AnArgumentsWrongMemberIsNamedInTheError) {
  // null is refused for a boolean but accepted for banner_pos, so the row with a null banner_pos
  // goes on to report ocella_on.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"hide_from_taskbar": null})", "invalid type: null, expected a boolean for `hide_from_taskbar`"},
      {R"({"working_banner": 3})", "invalid type: integer `3`, expected a string for `working_banner`"},
      {R"({"banner_pos": [1]})", "expected an array of two integers for `banner_pos`"},
      {R"({"banner_pos": [1, 2147483648]})", "invalid value: integer `2147483648`, expected i32 for `banner_pos`"},
      {R"({"banner_pos": null, "ocella_on": "on"})", "invalid type: string \"on\", expected a boolean for `ocella_on`"},
      {"[]", "invalid type: expected struct WindowPrefs"},
  };
  for (const auto& [text, message] : cases) {
    try {
      window_prefs_from_json(nlohmann::json::parse(text));
      // Without this, a text that is read without throwing would skip the catch and pass
      // unnoticed.
      ADD_FAILURE() << text << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), message) << text;
    }
  }
}

}  // namespace
}  // namespace trovik

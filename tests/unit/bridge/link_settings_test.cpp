// Link settings, pairing codes, the [BROWSER] note and "how long ago".
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "agent/drive/run_prompt.hpp"
#include "bridge/link_settings.hpp"
#include "bridge_memory/bridge_memory.hpp"
#include "bridge/message_handler.hpp"
#include "util/format_ago.hpp"
#include "temp_env.hpp"
#include "util/text.hpp"

namespace trovik::bridge {
namespace {

// An unknown key such as x is ignored, but a missing key, a code that is no string, a second
// object behind the first and an array all throw.
TEST(LinkConfigFile, NeedsBothKeysAndNothingAfter) {
  EXPECT_EQ(parse_link_config(R"({"pair_code": "AB12-CD34-EF56", "accept_tasks": false, "x": 1})").pair_code,
            "AB12-CD34-EF56");
  for (const char* bad : {R"({"pair_code": "AB12-CD34-EF56"})", R"({"pair_code": 5, "accept_tasks": true})",
                          R"({"pair_code": "A", "accept_tasks": true} {})", "[]"})
    EXPECT_ANY_THROW(parse_link_config(bad)) << bad;
  auto text = link_config_text({"AB12-CD34-EF56", true});
  // The written form is compared byte for byte: two-space indentation, the code first and no
  // newline at the end.
  EXPECT_EQ(text, "{\n  \"pair_code\": \"AB12-CD34-EF56\",\n  \"accept_tasks\": true\n}");
}

class LinkFailures : public testing::TempEnv {};

// A repeat of the stored reason moves its time in memory and leaves the file
// to the unforced saves; a new reason is on disk at once.
TEST_F(LinkFailures, ARepeatMovesTheTimeAndANewReasonIsSavedAtOnce) {
  using bridge_memory::bridge_memory_copy;
  auto on_disk = [&] { return bridge_memory::parse_bridge_memory(read(*bridge_memory::bridge_memory_path())); };
  // An earlier test may have left this same reason stored, and the first note below would then
  // count as a repeat and not be saved at once.
  bridge_memory::lock_bridge_memory()->last_link_failure.reset();
  note_link_failure("unverified");
  auto first = bridge_memory_copy();
  ASSERT_TRUE(first.last_link_failure_ms);
  EXPECT_EQ(on_disk(), first);
  // The times are in milliseconds and the check below wants a strictly later one, so the clock has
  // to move on between the two notes.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  note_link_failure("unverified");
  auto repeat = bridge_memory_copy();
  ASSERT_TRUE(repeat.last_link_failure_ms);
  EXPECT_GT(*repeat.last_link_failure_ms, *first.last_link_failure_ms);
  // The unforced save falls within the fifteen seconds after the forced one, so the throttle holds
  // it back and the file keeps the older time.
  EXPECT_EQ(on_disk(), first) << "a repeat right after a save writes nothing";
  note_link_failure("zuvavez_signed_out");
  EXPECT_EQ(on_disk(), bridge_memory_copy());
  EXPECT_EQ(on_disk().last_link_failure, "zuvavez_signed_out");
}

// A code has 12 hex digits and two dashes, 14 characters in all. The 13-character prefix must
// therefore compare unequal, just like a code that differs only in its last digit.
TEST(PairCode, IsThreeGroupsOfUpperHexAndComparesWhole) {
  std::regex form("[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}");
  auto a = new_pair_code(), b = new_pair_code();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);
  EXPECT_TRUE(util::equal_in_constant_time(a, a));
  EXPECT_FALSE(util::equal_in_constant_time(a, a.substr(0, 13)));
  EXPECT_FALSE(util::equal_in_constant_time("AB12-CD34-EF56", "AB12-CD34-EF57"));
}

// Units are cut, not rounded: 89'999 ms is 89 s, 90'000 ms is already 1 min, and 5'400'000 ms (90
// min) is 1 h. A time in the future, here by 5 s, shows as 0s instead of a negative number.
TEST(FormatAgo, PicksTheUnitByTheGap) {
  const std::int64_t now = 10'000'000'000;
  struct Case {
    std::optional<std::int64_t> gap;
    std::string want;
  } cases[] = {
      {std::nullopt, "never"}, {89'999, "89s ago"},  {90'000, "1 min ago"}, {5'400'000, "1 h ago"},
      {172'800'000, "2 days ago"}, {-5'000, "0s ago"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(util::format_ago(c.gap ? std::optional<std::int64_t>(now - *c.gap) : std::nullopt, now), c.want);
}

// The failure note needs a recent run of failed tasks and appears even while the link is up. The
// disconnect note needs a link that is down, an earlier pairing and a recent disconnect: 300'000
// ms ago (5 min) gives the note, 600'000 ms (10 min) gives an empty string.
TEST(BrowserBlock, NamesRecentFailuresOrARecentDisconnect) {
  const std::int64_t now = 10'000'000'000;
  bridge_memory::BridgeMemory failing;
  failing.consecutive_task_failures = 2;
  failing.last_task_error = "The browser task failed.";
  failing.last_task_error_ms = now - 60'000;
  bridge_memory::BridgeMemory gone;
  gone.paired_via = "code";
  gone.last_disconnected_ms = now - 300'000;
  // Copied from gone and changed in one field, so the empty result can only come from the missing
  // pairing.
  bridge_memory::BridgeMemory never_paired = gone;
  never_paired.paired_via.reset();
  bridge_memory::BridgeMemory long_gone = gone;
  long_gone.last_disconnected_ms = now - 600'000;
  EXPECT_EQ(agent::browser_block(failing, true, now),
            "[BROWSER] The last 2 delegated browser tasks failed (latest: The browser task failed.). Keep "
            "delegate_to_browser instructions small and self-contained, or do short web steps yourself; app_status "
            "shows the link's history.\n\n");
  EXPECT_EQ(agent::browser_block(gone, false, now),
            "[BROWSER] The browser extension disconnected 5 min ago and has not come back: delegate_to_browser will "
            "wait a few seconds for it, then fail. Do short web steps yourself (open_url + find_elements + "
            "read_app_content).\n\n");
  EXPECT_EQ(agent::browser_block(gone, true, now), "");
  EXPECT_EQ(agent::browser_block(never_paired, false, now), "");
  EXPECT_EQ(agent::browser_block(long_gone, false, now), "");
}

// Nothing is converted between types: the string "true" is not a bool and 1.5 is not an integer.
// The value of big is 2^64 - 1, too large for a signed 64-bit integer, so it reads as 0 instead of
// wrapping to -1.
TEST(MessageFields, ReadOnlyTheirOwnJsonTypes) {
  auto m = nlohmann::json::parse(R"({"s": "x", "n": 5, "b": true, "bs": "true", "f": 1.5, "big": 18446744073709551615,
                                      "neg": -3, "long": "\u00e9\u00e9\u00e9\u00e9"})");
  EXPECT_EQ(util::json_text_or(m, "s"), "x");
  EXPECT_EQ(util::json_text_or(m, "n", "dflt"), "dflt");
  // An array has no keys, so the lookup gives the default even though "s" is one of its elements.
  EXPECT_EQ(util::json_text_or(nlohmann::json::array({"s"}), "s", "dflt"), "dflt");
  EXPECT_TRUE(bool_field(m, "b"));
  EXPECT_FALSE(bool_field(m, "bs"));
  EXPECT_EQ(int_field(m, "n"), 5);
  EXPECT_EQ(int_field(m, "neg"), -3);
  EXPECT_EQ(int_field(m, "f"), 0);
  EXPECT_EQ(int_field(m, "big"), 0);
  EXPECT_EQ(clipped_field(m, "long", 2), "\u00e9\u00e9");
}

}  // namespace
}  // namespace trovik::bridge

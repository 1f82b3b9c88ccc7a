/*
 * Checks where the banner goes and how much of the task text it shows, by passing plain values to
 * banner_spot and banner_task_text. The spot table uses two monitors that meet at x = 1920.
 */
#include <gtest/gtest.h>

#include "shield/banner.hpp"

namespace trovik::shield {
namespace {

TEST(BannerSpot, Table) {
  platform::Monitor left{0, 0, 1920, 1080, 1}, right{1920, 0, 2560, 1440, 2};
  std::vector<platform::Monitor> both{left, right};
  using Saved = std::optional<std::array<std::int32_t, 2>>;
  struct Case {
    const char* name;
    Saved saved;
    std::optional<platform::Monitor> reference;
    std::optional<BannerSpot> want;
  };
  std::vector<Case> cases = {
      {"saved, its centre on a monitor", Saved{{100, 50}}, left, BannerSpot{100, 50}},
      {"saved centre just off the left monitor's bottom", Saved{{100, 1070}}, left, BannerSpot{730, 8}},
      {"saved on the second monitor", Saved{{2000, 0}}, left, BannerSpot{2000, 0}},
      {"saved off every monitor: top of the reference", Saved{{-5000, 0}}, right, BannerSpot{1920 + 1050, 16}},
      {"nothing saved", std::nullopt, left, BannerSpot{730, 8}},
      {"no reference monitor: not moved", std::nullopt, std::nullopt, std::nullopt},
  };
  // The banner is 460 px wide, so the fallback centres it at the top of the reference: (1920 -
  // 460) / 2 = 730, or 1920 + (2560 - 460) / 2 = 2970. The top margin is 8 px times the scale.
  for (const auto& c : cases) EXPECT_EQ(banner_spot(c.saved, 460, both, c.reference), c.want) << c.name;
}

TEST(BannerTask, FirstEightyCharacters) {
  std::string long_task(200, 'a');
  EXPECT_EQ(banner_task_text(long_task), std::string(80, 'a'));
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\u00e9";
  // Each of these characters takes two bytes in UTF-8, so eighty of them are 160 bytes.
  EXPECT_EQ(banner_task_text(wide), wide.substr(0, 160));
  EXPECT_EQ(banner_task_text("short"), "short");
}

}  // namespace
}  // namespace trovik::shield

/*
 * Checks the helpers behind the Scrivo window: line-break conversion, window placement, the JSON
 * of a capture, and which account paths each proxy lets through.
 */
#include <gtest/gtest.h>

#include "scrivo/account_proxies.hpp"
#include "scrivo/scrivo.hpp"

namespace trovik::scrivo {
namespace {

TEST(ScrivoLineBreaks, Table) {
  struct Case {
    std::string raw, lf, crlf;
  };
  for (const auto& c : std::vector<Case>{{"a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n"},
                                         {"a\rb", "a\nb", "a\r\nb"},
                                         {"a\nb", "a\nb", "a\r\nb"},
                                         {"\r\r\n", "\n\n", "\r\n\r\n"},
                                         {"", "", ""}}) {
    EXPECT_EQ(to_lf(c.raw), c.lf);
    // to_crlf is given text that to_lf has already reduced to plain \n. A lone \r is a break of
    // its own, so \r\r\n counts as two breaks.
    EXPECT_EQ(to_crlf(to_lf(c.raw)), c.crlf);
  }
}

TEST(ScrivoSpot, StaysEightPixelsInside) {
  platform::Monitor hd{0, 0, 1920, 1080, 1};
  struct Case {
    std::int32_t cx, cy, w, h;
    platform::Monitor m;
    Spot want;
  };
  // The window goes 18 px right of and 26 px below the point, then is pulled back rather than
  // flipped: 1920 - 460 - 8 = 1452 and 1080 - 520 - 8 = 552. If it cannot fit, the top-left margin
  // wins.
  for (const auto& c : std::vector<Case>{
           {100, 100, 460, 520, hd, {118, 126}},
           {1900, 1070, 460, 520, hd, {1452, 552}},
           {-50, -50, 460, 520, hd, {8, 8}},
           {500, 500, 460, 520, {0, 0, 300, 300, 1}, {8, 8}},  // a monitor smaller than the window
           {2000, 100, 460, 520, {1920, 0, 1280, 1024, 1}, {2018, 126}},
       })
    EXPECT_EQ(scrivo_spot(c.cx, c.cy, c.w, c.h, c.m), c.want) << c.cx << "," << c.cy;
}

TEST(ScrivoCaptureJson, MemberOrder) {
  // An absent error is still written, as null.
  EXPECT_EQ(dispatch::record_json(ScrivoCapture{"t", "all", "Editor", std::nullopt}).dump(),
            R"({"text":"t","scope":"all","app":"Editor","error":null})");
}

TEST(AccountProxies, AllowLists) {
  struct Case {
    const char* path;
    bool memory, writing;
  };
  // A path must match up to a real boundary, so /api/memoryx fails while /api/memory?limit=5 and
  // /api/memory/abc pass. The writing list needs the slash after its name and turns down queries
  // and .. segments.
  for (auto c : std::vector<Case>{
           {"/api/profile", true, false},
           {"/api/memory-settings", true, false},
           {"/api/memory", true, false},
           {"/api/memory?limit=5", true, false},
           {"/api/memory/", false, false},
           {"/api/memory/abc", true, false},
           {"/api/memoryx", false, false},
           {"/api/profile?x=..", false, false},
           {"/api/profile/x", false, false},
           {"/api/writing/", false, true},
           {"/api/writing/prefs", false, true},
           {"/api/writing/prefs?x=1", false, false},
           {"/api/writing/../memory", false, false},
           {"/api/writing", false, false},
           {"/api/writing/dictionary/caf%C3%A9", false, true},
       }) {
    EXPECT_EQ(is_memory_endpoint(c.path), c.memory) << c.path;
    EXPECT_EQ(is_writing_endpoint(c.path), c.writing) << c.path;
  }
}

}  // namespace
}  // namespace trovik::scrivo

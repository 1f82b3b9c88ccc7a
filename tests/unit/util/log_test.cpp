// Diagnostic lines reach standard error whole: the text the caller gave, no
// level word, and never mixed with a line from another thread.
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "captured_stderr.hpp"

namespace trovik::util {
namespace {

using testing::CapturedStderr;

TEST(Log, LinesAreTheTaggedTextUnchanged) {
  // Has to exist before the first log call and stay until lines() has read the file back.
  CapturedStderr err;
  log_warn("bridge", "no free port in [47821, 47822, 47823, 47824, 47825] - browser bridge disabled");
  log_info("tray", "no tray host; the icon is not shown");
  // The percent sign must arrive as plain text and not be taken as a format directive.
  log_error("meeting", "transcription failed: 100% of it");
  // log_line takes no tag, so no brackets are added.
  log_line("ask shortcut");
  EXPECT_EQ(err.lines(), (std::vector<std::string>{
                             "[bridge] no free port in [47821, 47822, 47823, 47824, 47825] - browser bridge disabled",
                             "[tray] no tray host; the icon is not shown",
                             "[meeting] transcription failed: 100% of it",
                             "ask shortcut",
                         }));
}

TEST(Log, ConcurrentLinesNeverInterleave) {
  CapturedStderr err;
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Each thread repeats a letter of its own, so bytes from two threads in one line cannot go
      // unnoticed.
      const std::string body(300, char('a' + t));
      for (int i = 0; i < kLines; ++i) log_warn("t" + std::to_string(t), body);
    });
  for (auto& t : threads) t.join();
  auto lines = err.lines();
  // A lost, split or joined line would change the total of 8 × 200 = 1600.
  ASSERT_EQ(lines.size(), std::size_t(kThreads * kLines));
  for (const auto& line : lines) {
    // back() must not be called on an empty string, so the length is asserted first.
    ASSERT_GE(line.size(), 5u) << line;
    const char c = line.back();
    // The last letter tells who wrote the line: one ending in "c" must be "[t2] " and 300 times
    // "c".
    EXPECT_EQ(line, "[t" + std::to_string(c - 'a') + "] " + std::string(300, c));
  }
}

// Control characters become visible text, such as \x0a for a newline, so a peer's text stays on
// one line. Text past kPeerQuoteChars is cut and ends in an ellipsis.
TEST(Log, APeersTextIsQuotedCutAndWithoutControls) {
  const std::string long_ascii(900000, '9');
  const std::string accents(300, '\xc3');  // lone lead bytes, not UTF-8
  struct Case {
    std::string in, out;
  } cases[] = {
      {"GET /x", "GET /x"},
      {"a\nforged] line\r\x1b[2J", "a\\x0aforged] line\\x0d\\x1b[2J"},
      {long_ascii, std::string(kPeerQuoteChars, '9') + "\u2026"},
      {std::string(250, 'e') + "\u00e9", std::string(kPeerQuoteChars, 'e') + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(peer_quote(c.in), c.out);
  // Only the size is checked for these bytes: at most four for each quoted character and three for
  // the ellipsis.
  EXPECT_LE(peer_quote(accents).size(), kPeerQuoteChars * 4 + 3);
}

}  // namespace
}  // namespace trovik::util

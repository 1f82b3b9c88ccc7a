// A connection's outbox holds at most so many bytes behind the message being
// written; one message alone always fits.
#include <gtest/gtest.h>

#include <string>

#include "bridge/outbox.hpp"

namespace trovik::bridge {
namespace {

TEST(Outbox, OverflowsOnlyPastTheBoundBehindTheMessageBeingWritten) {
  struct Case {
    const char* what;
    std::vector<std::size_t> pushes;  // sizes, with nothing written meanwhile
    bool popped_first;                // the first message is taken for writing before the rest
    bool overflowed;
  } cases[] = {
      {"one message larger than the bound", {150}, false, false},
      {"a large one behind the one being written", {10, 150}, true, false},
      {"up to the bound", {60, 40}, false, false},
      {"past the bound", {60, 41}, false, true},
      {"past the bound behind a large one", {150, 1}, false, true},
  };
  for (const auto& c : cases) {
    Outbox box(100);
    int wakes = 0;
    box.set_wake([&] { ++wakes; });
    bool all_queued = true;
    for (std::size_t i = 0; i < c.pushes.size(); ++i) {
      all_queued = box.push(std::string(c.pushes[i], 'x')) && all_queued;
      if (i == 0 && c.popped_first) box.pop();
    }
    EXPECT_EQ(box.overflowed(), c.overflowed) << c.what;
    EXPECT_EQ(all_queued, !c.overflowed) << c.what;
    EXPECT_EQ(wakes, static_cast<int>(c.pushes.size())) << c.what << ": the writer hears of an overflow too";
    if (c.overflowed) {
      EXPECT_FALSE(box.pop()) << c.what << ": what waited is dropped";
      EXPECT_FALSE(box.push("more")) << c.what << ": closed";
    }
  }
}

}  // namespace
}  // namespace trovik::bridge

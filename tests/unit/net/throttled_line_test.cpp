// A line outside input keeps causing: the first at once, the rest of its
// window told once, as a count, when the window ends.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "net/throttled_line.hpp"

namespace trovik::net {
namespace {

using namespace std::chrono_literals;

struct Lines {
  std::mutex mutex;
  std::vector<std::string> written;
  ThrottledLine::Write sink() {
    return [this](const std::string& text) {
      std::lock_guard lock(mutex);
      written.push_back(text);
    };
  }
  std::vector<std::string> now() {
    std::lock_guard lock(mutex);
    return written;
  }
  std::vector<std::string> once(std::size_t count) {
    for (int i = 0; i < 500 && now().size() < count; ++i) std::this_thread::sleep_for(10ms);
    return now();
  }
};

TEST(ThrottledLine, TheFirstAtOnceTheRestCountedAtTheWindowsEnd) {
  Lines lines;
  const auto window = 100ms;
  ThrottledLine line("test", window, lines.sink());
  for (int i = 1; i <= 5; ++i) line.note("refused " + std::to_string(i));
  EXPECT_EQ(lines.now(), std::vector<std::string>{"refused 1"});
  EXPECT_EQ(lines.once(2), (std::vector<std::string>{"refused 1", "refused 5 (4 more in the last minute)"}));
  // The window after a count passes quietly when nothing comes in it.
  std::this_thread::sleep_for(3 * window);
  EXPECT_EQ(lines.now().size(), 2u);
  line.note("refused again");
  EXPECT_EQ(lines.now().back(), "refused again") << "a new burst is told at once";
}

}  // namespace
}  // namespace trovik::net

// Start-up builds the context on a big-stack thread and stops with a fixed
// message when it cannot.
#include <gtest/gtest.h>

#include "context/app_context.hpp"
#include "lib/startup.hpp"

namespace trovik {
namespace {

// The version "x" marks this builder's result, so the test can tell that this very context came
// back.
platform::Context tiny() {
  platform::Context c;
  c.version = "x";
  return c;
}

TEST(Startup, BuildsTheContextOnAThreadWithAnEightMegabyteStack) {
  std::size_t asked = 0;
  auto result = startup::build_context(
      [&](std::size_t stack, const std::function<void()>& body) {
        // The size is noted and the call then handed to the real start_and_join. The body has to
        // run for the result to hold a context at all.
        asked = stack;
        return startup::start_and_join(stack, body);
      },
      tiny);
  ASSERT_TRUE(std::holds_alternative<platform::Context>(result));
  EXPECT_EQ(std::get<platform::Context>(result).version, "x");
  EXPECT_EQ(asked, 8u * 1024 * 1024);
}

TEST(Startup, FatalMessages) {
  // Returning false reports that no thread started. The body is not run, so the result holds the
  // message string instead of a context.
  auto no_thread = [](std::size_t, const std::function<void()>&) { return false; };
  auto result = startup::build_context(no_thread, tiny);
  EXPECT_EQ(std::get<std::string>(result), "unable to create thread with 8MiB stack");

  // The exception is thrown on the new thread but has to reach the caller as text: the fixed
  // prefix followed by what(), here "bad table".
  auto broken = []() -> platform::Context { throw std::runtime_error("bad table"); };
  result = startup::build_context(startup::start_and_join, broken);
  EXPECT_EQ(std::get<std::string>(result), "the generated context panicked during creation: bad table");
}

TEST(Startup, TheRealContextBuildsOnItsThread) {
  auto result = startup::build_context(startup::start_and_join, context::generate_context);
  ASSERT_TRUE(std::holds_alternative<platform::Context>(result));
  const auto& c = std::get<platform::Context>(result);
  EXPECT_EQ(c.version, "0.2.26");
  // An assertion that stops the test here, because the next line indexes windows[0].
  ASSERT_EQ(c.windows.size(), 5u);
  EXPECT_EQ(c.windows[0].label, "main");
  EXPECT_EQ(c.plugins["updater"]["pubkey"].get<std::string>().size(), 152u);
}

}  // namespace
}  // namespace trovik

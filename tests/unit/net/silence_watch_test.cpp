// A peer that answers every ping is kept; one that stops answering is pinged
// once and then given up, once.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "net/silence_watch.hpp"
#include "runtime/runtime.hpp"

namespace trovik::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(SilenceWatch, PingsTheSilentPeerAndGivesUpWhenItStaysSilent) {
  auto strand = asio::make_strand(runtime::io());
  std::atomic<int> pings{0}, gone{0};
  std::atomic<int> answered_left{3};
  std::promise<void> ended;
  std::shared_ptr<SilenceWatch> watch;
  watch = std::make_shared<SilenceWatch>(
      strand, 50ms, 150ms,
      [&] {
        ++pings;
        // The first pings are answered, as a live peer's pong would be.
        if (answered_left-- > 0) watch->heard();
      },
      [&] {
        if (++gone == 1) ended.set_value();
      });
  auto began = std::chrono::steady_clock::now();
  asio::post(strand, [&] { watch->start(); });
  ASSERT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(pings.load(), 4) << "three answered pings, then the one left unanswered";
  EXPECT_GE(std::chrono::steady_clock::now() - began, 3 * 50ms + 150ms);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(gone.load(), 1);
}

TEST(SilenceWatch, AStoppedWatchNeitherPingsNorGivesUp) {
  auto strand = asio::make_strand(runtime::io());
  std::atomic<int> calls{0};
  auto watch = std::make_shared<SilenceWatch>(strand, 20ms, 40ms, [&] { ++calls; }, [&] { ++calls; });
  std::promise<void> stopped;
  asio::post(strand, [&] {
    watch->start();
    watch->stop();
    stopped.set_value();
  });
  stopped.get_future().wait();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace trovik::net

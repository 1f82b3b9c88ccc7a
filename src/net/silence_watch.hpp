#pragma once
// Finds a WebSocket peer that has gone without a word (a suspended laptop, a
// process killed without closing, a dead network): once the peer has been
// silent `ping_after` it is pinged, and once silent `give_up_after` it is
// taken for gone. Any frame from the peer, a pong included, is a word.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace trovik::net {

class SilenceWatch : public std::enable_shared_from_this<SilenceWatch> {
 public:
  using Clock = std::chrono::steady_clock;

  // `ping` and `gone` run on `strand`, `gone` at most once; every member is
  // called on `strand` too.
  SilenceWatch(boost::asio::any_io_executor strand, Clock::duration ping_after, Clock::duration give_up_after,
               std::function<void()> ping, std::function<void()> gone);

  void start();
  void heard();
  void stop();

 private:
  void arm();
  void check();

  boost::asio::steady_timer timer_;
  Clock::duration ping_after_, give_up_after_;
  std::function<void()> ping_, gone_;
  Clock::time_point last_ = Clock::now();
  bool pinged_ = false;
  bool stopped_ = false;
};

}  // namespace trovik::net

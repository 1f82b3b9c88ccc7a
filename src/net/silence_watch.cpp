/*
 * A single timer measures the peer's silence from the last word heard, pings once per silence,
 * then reports the peer gone.
 */
#include "net/silence_watch.hpp"

namespace trovik::net {

SilenceWatch::SilenceWatch(boost::asio::any_io_executor strand, Clock::duration ping_after,
                           Clock::duration give_up_after, std::function<void()> ping, std::function<void()> gone)
    : timer_(strand),
      ping_after_(ping_after),
      give_up_after_(give_up_after),
      ping_(std::move(ping)),
      gone_(std::move(gone)) {}

void SilenceWatch::start() {
  last_ = Clock::now();
  pinged_ = false;
  stopped_ = false;
  arm();
}

// Only the time is noted: the timer, when it fires, waits on from here.
void SilenceWatch::heard() {
  last_ = Clock::now();
  pinged_ = false;
}

void SilenceWatch::stop() {
  // Needed besides the cancel: a wait that has already completed still delivers its handler
  // without an error.
  stopped_ = true;
  timer_.cancel();
}

void SilenceWatch::arm() {
  timer_.expires_at(last_ + (pinged_ ? give_up_after_ : ping_after_));
  timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (!ec && !self->stopped_) self->check();
  });
}

// With 20 s and 30 s, a word at 15 s makes the firing at 20 s find 5 s of silence and rearm for 35
// s.
void SilenceWatch::check() {
  auto silent = Clock::now() - last_;
  if (silent >= give_up_after_) {
    stopped_ = true;
    if (gone_) gone_();
    return;
  }
  if (silent >= ping_after_ && !pinged_) {
    pinged_ = true;
    if (ping_) ping_();
  }
  arm();
}

}  // namespace trovik::net

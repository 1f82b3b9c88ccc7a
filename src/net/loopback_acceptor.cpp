/*
 * Opens a listener on the first usable port of a list and runs an asynchronous accept loop on it.
 * Each completed accept hands its connection over, drains what else is queued without blocking,
 * and starts the next accept; an error leads to a timed pause first. The loop has no owner: its
 * pending handlers keep it alive, and it goes away once it has reported its end and nothing is
 * scheduled. It holds the acceptor by reference only.
 */
#include "net/loopback_acceptor.hpp"
#include "util/log.hpp"

#include <fcntl.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace trovik::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Bounds one drain: with the connection that woke the loop, at most 65 are handed over before
// control returns to the executor.
constexpr std::size_t kAcceptBatch = 64;

// Asio opens sockets without close-on-exec.
void close_on_exec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

struct Loop : std::enable_shared_from_this<Loop> {
  Loop(tcp::acceptor& a, asio::any_io_executor on, std::function<void(tcp::socket)> on_accept,
       std::function<void()> on_stop, std::function<void(const boost::system::error_code&)> on_fail)
      : acceptor(a),
        runs_on(on),
        pause(on),
        accepted(std::move(on_accept)),
        stopped(std::move(on_stop)),
        failed(std::move(on_fail)) {}

  void next() {
    // The strand is for the new socket's own later work; the completion handler itself is bound to
    // `runs_on`.
    acceptor.async_accept(asio::make_strand(acceptor.get_executor()),
                          asio::bind_executor(runs_on, [self = shared_from_this()](boost::system::error_code ec,
                                                                                   tcp::socket socket) {
                            self->took(ec, std::move(socket));
                          }));
  }

  void took(boost::system::error_code ec, tcp::socket socket) {
    if (!ec) {
      close_on_exec(socket.native_handle());
      hand_over(accepted, std::move(socket));
      take_queued();
      return next();
    }
    // A cancelled accept or a closed acceptor ends the loop; any other error is retried after the
    // pause.
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return end();
    if (failed) failed(ec);
    pause.expires_after(kAcceptErrorPause);
    pause.async_wait([self = shared_from_this()](boost::system::error_code) {
      // No accept is pending during the pause to report a close, so it is looked for here, and
      // `stopped` still runs.
      if (!self->acceptor.is_open()) return self->end();
      self->next();
    });
  }

  // The connections queued up meanwhile are taken at once, not each after a
  // round through the reactor: under a flood the honest client's place in
  // the queue comes sooner. An error is left for the next accept to meet.
  void take_queued() {
    for (std::size_t i = 0; i < kAcceptBatch; ++i) {
      tcp::socket more(asio::make_strand(acceptor.get_executor()));
      boost::system::error_code ec;
      acceptor.accept(more, ec);
      // The acceptor is non-blocking, so an empty queue shows up as an error too and ends the
      // drain.
      if (ec) return;
      close_on_exec(more.native_handle());
      hand_over(accepted, std::move(more));
    }
  }

  void end() {
    if (stopped) stopped();
  }

  tcp::acceptor& acceptor;
  asio::any_io_executor runs_on;
  asio::steady_timer pause;
  std::function<void(tcp::socket)> accepted;
  std::function<void()> stopped;
  std::function<void(const boost::system::error_code&)> failed;
};

}  // namespace

std::optional<std::uint16_t> open_loopback_acceptor(tcp::acceptor& acceptor, std::span<const std::uint16_t> ports,
                                                    boost::system::error_code& error) {
  // What the caller gets when `ports` is empty.
  error = asio::error::address_in_use;
  for (std::uint16_t port : ports) {
    tcp::endpoint at(asio::ip::address_v4::loopback(), port);
    boost::system::error_code ignored;
    // An earlier pass may have left the acceptor open after a failed bind, and opening an open one
    // is an error.
    acceptor.close(ignored);
    acceptor.open(at.protocol(), error);
    if (error) continue;
    close_on_exec(acceptor.native_handle());
    acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(at, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) continue;
    // Asked of the socket because `port` may be 0: with {8080, 0} and 8080 taken, the second pass
    // returns the port the system picked.
    auto bound = acceptor.local_endpoint(error);
    if (!error) return bound.port();
  }
  boost::system::error_code ignored;
  // Uses its own error code so that `error` keeps the last port's failure.
  acceptor.close(ignored);
  return std::nullopt;
}

void accept_loop(tcp::acceptor& acceptor, asio::any_io_executor runs_on, std::function<void(tcp::socket)> accepted,
                 std::function<void()> stopped, std::function<void(const boost::system::error_code&)> failed) {
  boost::system::error_code ignored;
  acceptor.non_blocking(true, ignored);  // so that taking the queued ones never waits
  auto loop = std::make_shared<Loop>(acceptor, runs_on, std::move(accepted), std::move(stopped), std::move(failed));
  // The first accept is started on `runs_on` as well, so the acceptor is not touched from another
  // thread while that executor may be closing it.
  asio::dispatch(runs_on, [loop] { loop->next(); });
}

void hand_over(const std::function<void(tcp::socket)>& accepted, tcp::socket socket) {
  try {
    accepted(std::move(socket));
  } catch (const std::exception& e) {
    util::log_error("listener", std::string("a connection could not be served: ") + e.what());
  }
}

}  // namespace trovik::net

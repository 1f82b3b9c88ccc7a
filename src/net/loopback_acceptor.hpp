#pragma once
// The accepting side of every loopback listener of ours: bound to 127.0.0.1
// on the first free port of a list, close-on-exec so no child inherits it
// or its connections, and an accept loop that pauses after an error (out
// of descriptors, say) instead of spinning a core.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace trovik::net {

inline constexpr std::chrono::milliseconds kAcceptErrorPause{50};

// Opens `acceptor` (address reuse on) on the first port of `ports` that
// binds; port 0 takes any free port. The bound port, or nothing, with the
// last port's error in `error`, when none binds; `acceptor` is then closed.
std::optional<std::uint16_t> open_loopback_acceptor(boost::asio::ip::tcp::acceptor& acceptor,
                                                    std::span<const std::uint16_t> ports,
                                                    boost::system::error_code& error);

// Accepts on `acceptor` until it is closed or its accept is cancelled; each
// connection, made close-on-exec and given a strand of its own, is handed
// to `accepted`. The loop's handlers run on `runs_on`, which must be the
// executor that closes `acceptor` if anything does; `acceptor` must stay
// alive until `stopped` (when given) has run. A failed accept is told to
// `failed` (when given) before the pause.
void accept_loop(boost::asio::ip::tcp::acceptor& acceptor, boost::asio::any_io_executor runs_on,
                 std::function<void(boost::asio::ip::tcp::socket)> accepted, std::function<void()> stopped = {},
                 std::function<void(const boost::system::error_code&)> failed = {});

// Hands `socket` to `accepted`: what one connection throws (no thread to be
// had, say) is logged and closes it, never the listener.
void hand_over(const std::function<void(boost::asio::ip::tcp::socket)>& accepted, boost::asio::ip::tcp::socket socket);

}  // namespace trovik::net

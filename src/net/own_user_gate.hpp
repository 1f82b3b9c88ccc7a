#pragma once
// Only programs of the app's own user reach its loopback listeners: every
// user of the machine can connect to 127.0.0.1, and another user's program
// could otherwise take the places our own clients need, or hand a listener
// what only the user should. At accept the peer's owner is looked up; a
// connection of another user, or one whose owner cannot be told, is closed
// at once, before it takes any place. The refusals are logged at most once
// a minute per listener, with a count.
#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trovik::net {

// `accepted`, for the connections of this user's programs only; the result
// is what the listener's accept loop calls, on `runs_on`, where `accepted`
// is called too. `tag` names the listener in the log.
std::function<void(boost::asio::ip::tcp::socket)> own_user_only(std::string tag, boost::asio::any_io_executor runs_on,
                                                                std::function<void(boost::asio::ip::tcp::socket)> accepted);

// When a program of another user listens on 127.0.0.1:`held`, the first
// port of a listener that took `taken` instead: logs so under `tag`, naming
// `client` (who tries `held` first and may be talking to that program), and
// gives that user's uid.
std::optional<uid_t> say_if_held_by_other_user(std::string_view tag, std::uint16_t held, std::uint16_t taken,
                                               std::string_view client);

}  // namespace trovik::net

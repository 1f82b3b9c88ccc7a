#pragma once
// Every text message of a bridge connection, once it has been read as a JSON
// object: gated by the protocol's table (before the hello, before a link),
// the primary rule applied, and handed to its handler. Never waits; answers
// for the sender go on its own outbox.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/outbox.hpp"
#include "dispatch/events.hpp"
#include "util/json_text.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::bridge {

// What the connection does after a message: nothing more, the steps that
// follow its hello, or nothing at all for a message dropped unread.
enum class MessageOutcome { Handled, Hello, Dropped };
MessageOutcome handle_bridge_message(platform::App& app, std::uint64_t id, nlohmann::json& message, Outbox& outbox,
                                     bool said_hello);

// What the browser shows of its page, for the copilot bar.
struct CopilotContext {
  std::string url;
  std::string title;
  std::string text;
  std::string selection;
};
const dispatch::Fields<CopilotContext>& record_fields(const CopilotContext*);
inline const dispatch::Event<CopilotContext> kCopilotContext{"copilot-context"};

// Field reading of the protocol: a text only from a JSON string
// (util::json_text_or), a boolean only from true, "exp" only from a whole
// number in i64.
bool bool_field(const nlohmann::json& message, std::string_view key);
std::int64_t int_field(const nlohmann::json& message, std::string_view key);
// The text cut to its first `max` characters, no mark.
std::string clipped_field(const nlohmann::json& message, std::string_view key, std::size_t max);

}  // namespace trovik::bridge

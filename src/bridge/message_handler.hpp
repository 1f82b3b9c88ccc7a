#pragma once
// Every text message of a bridge connection, once it has been read as a JSON
// object: the primary rule applied, and handed to its handler. Never waits; answers for the sender
// go on its own outbox.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/outbox.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::bridge {

void handle_bridge_message(platform::App& app, std::uint64_t id, nlohmann::json& message, Outbox& outbox);

// Field reading of the protocol: a text only from a JSON string, a
// boolean only from true, "exp" only from a whole number in i64.
std::string text_field(const nlohmann::json& message, std::string_view key, std::string fallback = "");
bool bool_field(const nlohmann::json& message, std::string_view key);
std::int64_t int_field(const nlohmann::json& message, std::string_view key);
// The text cut to its first `max` characters, no mark.
std::string clipped_field(const nlohmann::json& message, std::string_view key, std::size_t max);

}  // namespace trovik::bridge

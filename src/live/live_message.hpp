#pragma once
// The realtime service's message format: what a live session sends, and the
// events read out of what the service sends back.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/websocket_client.hpp"

namespace trovik::live {

struct LiveFunctionCall {
  std::string id;
  std::string name;
  nlohmann::json args = nlohmann::json::object();
};

namespace event {
struct SetupComplete {};
struct Audio {
  std::string bytes;  // 16-bit little-endian mono at 24 kHz
};
struct ModelText {
  std::string text;
};
struct UserText {
  std::string text;
};
struct Interrupted {};
struct TurnComplete {};
struct FunctionCalls {
  std::vector<LiveFunctionCall> calls;
};
struct GoAway {};
struct NewHandle {
  std::string handle;
};
}  // namespace event

using LiveEvent = std::variant<event::SetupComplete, event::Audio, event::ModelText, event::UserText,
                               event::Interrupted, event::TurnComplete, event::FunctionCalls, event::GoAway,
                               event::NewHandle>;

nlohmann::json live_setup_message(std::string_view model, const std::string& system,
                                  const nlohmann::json& declarations, bool voice,
                                  const std::optional<std::string>& resume_handle);
// Nothing for a data URL that is not a base64 JPEG.
std::optional<nlohmann::json> live_frame_message(std::string_view data_url);
nlohmann::json live_audio_message(std::string_view pcm16_bytes);
nlohmann::json live_text_turn(const std::string& text);
// One item of a "toolResponse"; long results are clipped to fit.
nlohmann::json live_tool_response(const LiveFunctionCall& call, const nlohmann::json& result);
nlohmann::json live_tool_responses(std::vector<nlohmann::json> items);

std::vector<LiveEvent> parse_live_server_message(const nlohmann::json& message);
std::vector<LiveFunctionCall> parse_live_function_calls(const nlohmann::json& calls);

// Text and binary messages whose payload is JSON; nothing for the rest.
std::optional<nlohmann::json> ws_message_json(const net::WsMessage& message);
// "{code} {reason}" of a close from the peer; "closed" without a close frame.
std::string close_text_or_default(const net::WsEnded& ended);

}  // namespace trovik::live

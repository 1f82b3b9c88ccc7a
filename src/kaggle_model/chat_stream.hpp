#pragma once
// One conversation sent to the user's own model server, read as it streams.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kaggle_model/kaggle_model_config.hpp"
#include "util/error.hpp"

namespace trovik::kaggle_model {

struct OwnModelToolCall {
  std::string id, name, arguments;
};

struct OwnModelReply {
  std::optional<std::uint64_t> completion_tokens;
  std::string content;
  std::vector<OwnModelToolCall> tool_calls;
  std::uint64_t reasoning_chars = 0;
  double elapsed_secs = 0;
};

// (kind, text): kind "reasoning" or "content".
using DeltaSink = std::function<void(const std::string& kind, const std::string& text)>;
using CancelCheck = std::function<bool()>;

struct OwnModelChat {
  nlohmann::ordered_json messages = nlohmann::ordered_json::array();
  std::optional<std::uint32_t> max_tokens;  // overrides max_answer_tokens
  DeltaSink sink;
  CancelCheck cancelled;
  std::optional<nlohmann::ordered_json> tools;  // function tools; none when absent or empty
  bool thinking = false;
  std::chrono::seconds silence_limit{300};
};

nlohmann::ordered_json chat_request_body(const KaggleModelConfig& config, const OwnModelChat& chat);
// The sentence for an answer outside 200-299.
std::string chat_status_error(std::uint16_t status, std::string_view body, bool gave_tools);

// The server-sent lines of one answer: each "data:" line is one payload,
// "[DONE]" the end.
class ChatStreamReader {
 public:
  explicit ChatStreamReader(DeltaSink sink) : sink_(std::move(sink)) {}
  // False once "[DONE]" was read (later bytes are not looked at).
  bool feed(std::string_view bytes);
  // The reply so far, tool calls numbered (elapsed time left to the caller).
  OwnModelReply finish() const;

 private:
  void handle_line(std::string_view line);
  void handle_payload(const nlohmann::json& event);

  struct PendingCall {
    std::string id, name, arguments;
  };
  DeltaSink sink_;
  std::string buffer_;
  bool done_ = false;
  OwnModelReply reply_;
  std::map<std::uint64_t, PendingCall> calls_;
};

util::Result<OwnModelReply> stream_own_model_chat(const KaggleModelConfig& config, const OwnModelChat& chat);

}  // namespace trovik::kaggle_model

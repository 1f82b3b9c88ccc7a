#pragma once
// A copilot answer read out while it is written: the backend's event stream
// is read line by line and each piece goes to the interface as
// "meeting-answer-delta"; without a request id, or when the backend has no
// stream, one plain model step answers instead.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "meeting/state.hpp"
#include "util/error.hpp"

namespace trovik::meeting {

struct StreamDelta {
  std::string text;
};
struct StreamError {
  std::uint64_t status = 500;
  std::string payload;  // the JSON text after "data:"
};
struct StreamDone {
  std::optional<std::string> text;
};
using StreamEvent = std::variant<StreamDelta, StreamError, StreamDone>;

// Splits the body into lines as it arrives; only "data:" lines whose JSON is
// a piece, an error or the end count. Bytes after the last line feed are kept
// for the next chunk.
class AnswerLineReader {
 public:
  std::vector<StreamEvent> feed(std::string_view chunk);

 private:
  std::string pending_;
};
// One trimmed line of the stream as an event, or nothing.
std::optional<StreamEvent> read_stream_line(std::string_view line);

util::Result<std::string> stream_copilot_answer(const MeetingServices& services,
                                                const std::string& system,
                                                const nlohmann::json& contents,
                                                std::optional<std::uint32_t> thinking_budget,
                                                const std::optional<std::string>& request_id);

}  // namespace trovik::meeting

#pragma once
// The commands behind the "My AI model" view: settings, start, stop,
// status, test, a streamed chat and its cancel.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dispatch/record.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::kaggle_model {

struct ResearchTest {
  bool token_ok = false;
  std::optional<std::string> username;
  std::optional<std::string> kernel_status;
  bool server_ok = false;
  std::string message;
};
const dispatch::Fields<ResearchTest>& record_fields(const ResearchTest*);

struct ResearchChatReply {
  std::optional<double> seconds;  // none when the clock gave no usable time
  std::optional<std::uint64_t> tokens;
  std::uint64_t reasoning_chars = 0;
  bool thinking = false;
};
const dispatch::Fields<ResearchChatReply>& record_fields(const ResearchChatReply*);

void register_research_commands();
// Fills the chat command's own-model slot with the gate and the stream.
void fill_own_model_runner(platform::App& app);

// research_test's sentence when the server does not answer, by kernel status.
std::string asleep_sentence(const std::string& kernel_status);

}  // namespace trovik::kaggle_model

#pragma once
// One copilot request ("what should I say", a typed question, notes, ...):
// the prompt from transcript, profile, memory, web and screen, the streamed
// answer, and the card kept with the session.
#include <optional>
#include <string>

#include "meeting/state.hpp"
#include "util/error.hpp"

namespace trovik::meeting {

struct CopilotAnswer {
  std::string text;
  std::optional<std::string> screen;  // the small picture sent along, as a data URL
};
const dispatch::Fields<CopilotAnswer>& record_fields(const CopilotAnswer*);

struct CopilotRequest {
  std::string action;
  std::optional<std::string> question;
  bool include_screen = false;
  std::optional<std::string> request_id;
};

util::Result<CopilotAnswer> answer_copilot_request(const MeetingServices& services,
                                                   const CopilotRequest& request);

// Appends a card, keeping the newest 200.
void store_card(nlohmann::json card);

}  // namespace trovik::meeting

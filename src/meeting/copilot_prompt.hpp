#pragma once
// What one copilot request asks the model: the action's instruction and
// settings, the transcript window, the web query and the system text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "meeting/profile.hpp"
#include "util/error.hpp"

namespace trovik::meeting {

struct ActionSettings {
  bool flush = true;  // bring the transcript up to date first
  std::size_t transcript_limit = 12'000;
  bool web_search = false;
  std::optional<std::uint32_t> thinking_budget;
  bool always_screen = false;
  bool store_card = true;
  bool coach_entry = false;  // the answer becomes a "coach" line
};

struct CopilotAction {
  std::string instruction;
  ActionSettings settings;
};

// "Unknown assist action: {}" and "Type a question first." are the errors.
util::Result<CopilotAction> copilot_action(const std::string& action,
                                           const std::optional<std::string>& question);

// The transcript tail with the unfinished lines of both speakers after it.
std::string transcript_with_partials(std::size_t limit);

// A web query for "suggest", "assist" and "ask" when the subject (the
// question, else the newest THEM line) names something current or a number
// and has at least three words.
std::optional<std::string> web_query_for(const std::string& action, const std::optional<std::string>& question,
                                         const std::string& transcript);

// The fixed rules, the mode's extras, the answer style and the profile's sections.
std::string copilot_system_text(const std::string& mode, const MeetingProfile& profile);

}  // namespace trovik::meeting

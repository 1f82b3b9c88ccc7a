#pragma once
// Questions put to the user while a run waits for Allow or Deny.
#include <chrono>
#include <set>
#include <optional>
#include <string>

#include "util/error.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::agent {

// Asks and waits; false on Deny, no answer within `limit`, or a cancelled run.
bool request_confirmation(platform::App* app, const std::string& source, const std::string& question,
                          std::chrono::milliseconds limit = std::chrono::seconds(300));
// The same, with the whole command or target the question is about shown beside it.
bool request_confirmation(platform::App* app, const std::string& source, const std::string& question,
                          const std::string& command, std::chrono::milliseconds limit = std::chrono::seconds(300));
// The interface's answer: true when a waiting question received it.
bool answer_confirmation(const std::string& request_id, bool approved);
std::size_t pending_confirmation_count();

// Once per run and application; the denial text when the user said no.
util::Result<> ensure_app_control_consent(platform::App* app, const std::string& source, const std::string& process,
                                          const std::string& title, std::set<std::string>& approved_apps);

void register_confirm_commands();

}  // namespace trovik::agent

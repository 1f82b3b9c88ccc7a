#pragma once
// The "agent-progress" event every run reports through.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/events.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::agent {

struct AgentProgress {
  std::string source;
  std::string kind;
  std::string message;
  std::optional<std::string> request_id;
  // A confirmation's whole command or target, which its message may cut.
  std::optional<std::string> command{};
};

// request_id and command are left out while empty.
const dispatch::Fields<AgentProgress>& record_fields(const AgentProgress*);
inline const dispatch::Event<AgentProgress> kAgentProgress{"agent-progress"};

// Sends the progress as it is; a failure is answered, callers ignore it.
bool emit_agent_progress(platform::App* app, const AgentProgress& p);
// Cleans the message of credentials first.
void emit_progress(platform::App* app, std::string_view source, std::string_view kind, std::string_view message);

// Listeners inside the process (the bridge; tests) see every emitted progress.
using ProgressListener = void (*)(const AgentProgress&, void* data);
void set_progress_listener(ProgressListener fn, void* data);

std::string sanitize_progress_message(std::string_view text);
bool has_real_words(std::string_view text);
bool resolve_banner_pref(const std::string& pref, bool fallback);

}  // namespace trovik::agent

#pragma once
// Single model answers for the meeting features through the backend's agent
// step: the transcription fallback, the copilot's fallback answer and the
// research brief.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "backend/backend_client.hpp"
#include "util/error.hpp"

namespace trovik::meeting {

util::Result<nlohmann::json> request_model_step(const backend::BackendClient& backend,
                                                const std::string& system,
                                                const nlohmann::json& contents,
                                                const nlohmann::json& tools,
                                                std::optional<std::uint32_t> thinking_budget);
// The text parts of a reply (thoughts skipped unless asked for), joined and trimmed.
std::string model_reply_text(const nlohmann::json& reply, bool skip_thoughts = true);
// The sentence a model failure is shown as.
std::string friendly_ai_error(const std::string& error);

}  // namespace trovik::meeting

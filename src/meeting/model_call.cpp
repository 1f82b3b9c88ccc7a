/*
 * Sends one agent step to the backend, pulls the visible text out of the reply and rewords
 * failures for the user. The three functions are independent: callers chain them, passing the
 * reply or the error text from one to the next.
 */
#include "meeting/model_call.hpp"
#include "util/error.hpp"

#include "backend/agent_requests.hpp"
#include "util/text.hpp"
#include "dispatch/command.hpp"

namespace trovik::meeting {

util::Result<nlohmann::json> request_model_step(const backend::BackendClient& backend,
                                                const std::string& system,
                                                const nlohmann::json& contents,
                                                const nlohmann::json& tools,
                                                std::optional<std::uint32_t> thinking_budget) {
  backend::AgentStep step{system, contents, tools, std::nullopt, std::nullopt, thinking_budget};
  try {
    return backend::post_agent_step(backend, step);
  } catch (const CommandError& e) {
    // Turns the thrown command error into a result; other exceptions pass through to the caller.
    return util::fail(e.what());
  }
}

std::string model_reply_text(const nlohmann::json& reply, bool skip_thoughts) {
  // A reply of another shape gives an empty text, not an error. The key is tested first because
  // indexing a const JSON object with a missing key is undefined.
  if (!reply.is_object() || !reply.contains("parts") || !reply["parts"].is_array()) return "";
  std::string text;
  for (const auto& part : reply["parts"]) {
    if (!part.is_object()) continue;
    // Only a literal true marks a thought; a part with "thought": false is kept.
    if (skip_thoughts && part.contains("thought") && part["thought"] == true) continue;
    if (part.contains("text") && part["text"].is_string()) text += part["text"].get<std::string>();
  }
  // Trimming comes after joining, so spaces between two parts survive.
  return std::string(util::trim_unicode(util::lossy_utf8(text)));
}

std::string friendly_ai_error(const std::string& error) {
  // Only the tests use the lowered copy; the original text is what gets returned. The busy tests
  // come first and win when both groups match.
  std::string low = util::lower_text(error);
  auto has = [&](const char* s) { return low.find(s) != std::string::npos; };
  if (has("(503)") || has("(502)") || has("(504)") || has("busy") || has("high demand") || has("overloaded"))
    return "The AI is busy right now - try again in a few seconds.";
  if (has("(429)") || has("rate limit") || has("quota"))
    return "Too many requests in a row - wait a few seconds and try again.";
  if (has("agent step failed")) {
    // Keeps what stands before the first colon, so "Agent step failed (400): details" becomes "The
    // AI request failed (400)".
    std::string head = error.substr(0, error.find(':'));
    const std::string from = "Agent step failed", to = "The AI request failed";
    for (std::size_t at = head.find(from); at != std::string::npos; at = head.find(from, at + to.size()))
      head.replace(at, from.size(), to);
    return head;
  }
  return error;
}

}  // namespace trovik::meeting

#include "agent/drive/model_step.hpp"

#include <thread>

#include "agent/cmdsafety/classify.hpp"
#include "agent/conn_state.hpp"
#include "agent/own_model/own_model_step.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "agent/tool_base/outcome.hpp"
#include "backend/agent_requests.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

constexpr unsigned kMaxRetries = 4;

const char* const kCapabilities[] = {"structured_run_command", "type_text_modes", "checkpoint_resume",
                                     "element_tools",          "background_jobs", "sub_agents",
                                     "edit_diagnostics",       "output_spill",    "guard",
                                     "goal_mode",              "workspace_tools", "research_model",
                                     "batched_actions"};

bool contains_any(const std::string& s, std::initializer_list<const char*> phrases) {
  for (const char* p : phrases)
    if (s.find(p) != std::string::npos) return true;
  return false;
}

std::optional<std::uint64_t> read_unsigned(std::string_view t, std::uint64_t max) {
  t = util::trim_unicode(t);
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > max) return std::nullopt;
  }
  return v;
}

// Backend attempts keep the connection state: every success, and failures
// that name no status or a server-side one.
json note_backend_success(const backend::BackendClient& backend, Clock::time_point started, json reply) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  std::optional<std::string> version;
  if (reply.is_object())
    if (auto it = reply.find("promptVersion"); it != reply.end() && it->is_string()) version = it->get<std::string>();
  bool recovered = record_conn_success(backend::current_base_url(backend), static_cast<std::uint64_t>(ms), version);
  save_conn_state(recovered);
  return reply;
}

void note_backend_failure(const backend::BackendClient& backend, const std::string& error) {
  // Without a session (never signed in, or a 401 that ended it) the step was
  // refused or never sent: the connection itself is fine.
  if (!backend::current_session_token(backend)) return;
  auto status = retry_failure_text(error);
  if (status && *status < 500) return;
  record_conn_failure(backend::current_base_url(backend), error);
  save_conn_state(true);
}

}  // namespace

void real_sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

json prompt_context(const StepContext& ctx) {
  json caps = json::array();
  for (const char* c : kCapabilities) caps.push_back(c);
  return {{"autonomous", ctx.autonomous},
          {"toolNames", ctx.tool_names},
          {"capabilities", caps},
          {"environment", ctx.environment},
          {"clientVersion", "0.2.26"}};
}

std::optional<std::uint16_t> retry_failure_text(const std::string& error) {
  auto at = error.find("failed (");
  if (at == std::string::npos) return std::nullopt;
  auto start = at + 8;
  auto end = error.find(')', start);
  if (end == std::string::npos) return std::nullopt;
  auto v = read_unsigned(std::string_view(error).substr(start, end - start), 65535);
  if (!v) return std::nullopt;
  return static_cast<std::uint16_t>(*v);
}

bool is_payload_too_large(const std::string& error) {
  if (retry_failure_text(error) == 413) return true;
  return contains_any(lower_text(error), {"payload too large", "request entity too large", "body exceeded"});
}

std::chrono::seconds retry_delay(const std::string& error, unsigned n) {
  auto at = error.find("[retry-after=");
  if (at != std::string::npos) {
    auto start = at + 13;
    auto end = error.find(']', start);
    if (end != std::string::npos) {
      if (auto v = read_unsigned(std::string_view(error).substr(start, end - start), UINT64_MAX / 2)) {
        std::uint64_t secs = *v == 0 ? 1 : std::min<std::uint64_t>(*v, 30);
        return std::chrono::seconds(secs);
      }
    }
  }
  return std::chrono::seconds(3u << n);
}

std::string retry_label(const std::string& error) {
  auto status = retry_failure_text(error);
  std::string low = lower_text(error);
  if (status == 429 || contains_any(low, {"rate limit", "too many requests"})) return "Too many requests right now";
  if (status) return "The model is busy";
  return "Connection problem";
}

bool is_retryable(const std::string& error) {
  std::string low = lower_text(error);
  if (contains_any(low, {"exceeded your current quota", "check your plan and billing", "quota_exceeded",
                         "resource_exhausted"}))
    return false;
  if (contains_any(low, {"session expired", "not signed in"})) return false;
  bool busy = contains_any(low, {"high demand", "overloaded", "unavailable", "please try again later"});
  if (auto status = retry_failure_text(error)) return *status == 408 || *status == 429 || *status >= 500 || busy;
  return busy || contains_any(low, {"network error", "reach the calvex backend", "reach nolari vantor",
                                    "econnreset", "connection", "timed out", "timeout", "too many requests",
                                    "rate limit", "error sending request", "failed to parse agent step response"});
}

StepResult model_step(const ModelStepInput& in) {
  unsigned retries = 0;
  bool compacted = false;
  for (;;) {
    std::string error;
    if (is_main_window_run(in.source)) {
      // The own model's attempts say nothing about the backend's connection.
      auto reply = own_model_step({in.app, in.context->system, in.context->tools, in.history, in.source});
      if (reply) return *reply;
      error = reply.error().message;
    } else {
      const auto started = Clock::now();
      try {
        backend::AgentStep step;
        step.system = in.context->system;
        step.contents = json(*in.history);
        step.tools = in.context->tools;
        step.profile = "zuvavez";
        step.prompt_context = prompt_context(*in.context);
        step.thinking_budget = in.thinking_budget;
        return note_backend_success(*in.backend, started, backend::post_agent_step(*in.backend, step));
      } catch (const std::exception& e) {
        error = e.what();
      }
      // A request the stop cut short says nothing about the connection.
      if (is_cancelled(in.source)) return util::fail("Stopped", util::ErrorKind::Cancelled);
      note_backend_failure(*in.backend, error);
    }

    if (is_payload_too_large(error) && !compacted) {
      compacted = true;
      emit_progress(in.app, in.source, "thinking",
                    "The conversation got too large - compacting older steps and retrying\u2026");
      drop_old_screenshots(*in.history, 1);
      shorten_old_results(*in.history, 1);
      compact_history(*in.history, in.summary ? in.summary() : std::string(), true);
      continue;
    }
    if (is_payload_too_large(error) || retries >= kMaxRetries || !is_retryable(error)) return util::fail(error);

    unsigned n = retries++;
    auto delay = retry_delay(error, n);
    emit_progress(in.app, in.source, "thinking",
                  retry_label(error) + " (" + truncate_with_total(error, 120) + "). Retrying in " +
                      std::to_string(delay.count()) + "s\u2026 (" + std::to_string(retries) + "/4)");
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(delay);
    while (remaining.count() > 0) {
      if (is_cancelled(in.source)) return util::fail("Stopped", util::ErrorKind::Cancelled);
      auto slice = std::min(remaining, std::chrono::milliseconds(250));
      in.sleep(slice);
      remaining -= slice;
    }
  }
}

}  // namespace trovik::agent

#include "backend/agent_requests.hpp"

#include <cctype>
#include <chrono>
#include <thread>

#include "backend/chat.hpp"
#include "backend/errors.hpp"
#include "backend/request.hpp"
#include "dispatch/command.hpp"
#include "runtime/runtime.hpp"
#include "util/json_depth.hpp"
#include "util/json_text.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace trovik::backend {
namespace {

using nlohmann::json;

constexpr std::chrono::milliseconds kRetryGap{800};
constexpr std::chrono::milliseconds kAccountTimeout{12'000};
constexpr const char* kDecodeFailure = "error decoding response body";

std::string token_or(const BackendClient& backend, const char* sentence) {
  auto token = current_session_token(backend);
  if (!token) throw CommandError(sentence);
  return *token;
}

// The success body, or the sentence for no answer / a failing status.
std::string success_body(const net::HttpResult& result, const std::string& failing) {
  if (auto* error = std::get_if<net::TransportError>(&result)) throw CommandError(describe_network_error(*error));
  const auto& response = std::get<net::HttpResponse>(result);
  if (!response.success()) throw CommandError(failing + " (" + std::to_string(response.status) + ")");
  return response.body;
}

json parse_json_or(const std::string& body, const std::string& sentence) {
  json value = util::parse_bounded_json(body);
  if (value.is_discarded()) throw CommandError(sentence + ": " + kDecodeFailure);
  return value;
}

net::HttpResult send_agent_step_request(const BackendClient& backend, const std::string& token, const json& body) {
  return send_backend(backend, {"POST", "/api/agent/step", body, token, std::nullopt});
}

// False when the client's run was stopped meanwhile.
bool pause_unless_cancelled(const BackendClient& backend, std::chrono::milliseconds gap) {
  if (backend.cancel) return !backend.cancel->wait_for(gap);
  std::this_thread::sleep_for(gap);
  return true;
}

}  // namespace

json agent_step_body(const AgentStep& step) {
  json body = json::object();
  body["contents"] = step.contents;
  body["model"] = chat_model_name();
  if (step.profile) body["profile"] = *step.profile;
  if (step.prompt_context) body["promptContext"] = *step.prompt_context;
  body["system"] = step.system;
  if (step.thinking_budget) body["thinkingBudget"] = *step.thinking_budget;
  body["tools"] = step.tools;
  return body;
}

std::string retry_after_suffix(const std::optional<std::string>& header) {
  if (!header) return {};
  for (unsigned char c : *header)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return {};
  std::string_view v = *header;
  auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || v.size() > 20) return {};
  std::uint64_t n = 0;
  for (char c : v) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return {};
    n = n * 10 + d;
  }
  return " [retry-after=" + std::to_string(n) + "]";
}

json post_agent_step(const BackendClient& backend, const AgentStep& step) {
  auto token = token_or(backend, "Not signed in - open the Nolari Zuvavez window and try again.");
  json body = agent_step_body(step);
  auto result = send_agent_step_request(backend, token, body);
  if (auto* error = std::get_if<net::TransportError>(&result); error && error->connect) {
    if (pause_unless_cancelled(backend, kRetryGap)) result = send_agent_step_request(backend, token, body);
  }
  if (auto* error = std::get_if<net::TransportError>(&result)) throw CommandError(describe_network_error(*error));
  const auto& response = std::get<net::HttpResponse>(result);
  if (response.success()) return parse_json_or(response.body, "Failed to parse agent step response");
  std::string suffix = retry_after_suffix(response.header("retry-after"));
  if (response.status == 401) {
    clear_session(backend);
    throw CommandError("Session expired - please try again.");
  }
  throw CommandError("Agent step failed (" + std::to_string(response.status) + ")" + suffix + ": " +
                     friendly_error_text(response.status, body_text(response)));
}

std::string log_agent_run(const BackendClient& backend, const std::optional<std::string>& conversation_id,
                          const std::string& task, const std::string& result, const std::string& kind,
                          const std::string& status) {
  auto token = token_or(backend, "Not signed in");
  json body = {{"app", "zuvavez"},
               {"conversationId", conversation_id ? json(*conversation_id) : json(nullptr)},
               {"kind", kind},
               {"result", result},
               {"status", status},
               {"task", task}};
  auto answer = send_backend(backend, {"POST", "/api/agent/log", body, token, std::nullopt});
  auto text = success_body(answer, "Failed to log agent run");
  json parsed = parse_json_or(text, "Failed to parse log response");
  if (!parsed.is_object() || !parsed.contains("conversationId") || !parsed["conversationId"].is_string())
    throw CommandError(std::string("Failed to parse log response: ") + kDecodeFailure);
  return parsed["conversationId"].get<std::string>();
}

std::string log_finished_run(const BackendClient& backend, const std::string& task, const std::string& result,
                             const std::optional<std::string>& conversation_id) {
  return log_agent_run(backend, conversation_id, task, result, "act", "done");
}

void log_run_in_background(BackendClient backend, std::string task, std::string result,
                           std::optional<std::string> conversation_id, std::string status) {
  runtime::spawn_blocking([backend = std::move(backend), task = std::move(task), result = std::move(result),
                           conversation_id = std::move(conversation_id), status = std::move(status)] {
    try {
      log_agent_run(backend, conversation_id, task, result, "act", status);
    } catch (const std::exception& e) {
      util::log_warn("backend", std::string("could not file the run in the history: ") + e.what());
    }
  });
}

json search_web_via_backend(const BackendClient& backend, const std::string& query,
                            std::optional<std::chrono::milliseconds> timeout) {
  auto token = token_or(backend, "Not signed in");
  auto answer = send_backend(backend, {"POST", "/api/agent/search", json{{"query", query}}, token, timeout});
  return parse_json_or(success_body(answer, "Search failed"), "Failed to parse search");
}

std::pair<std::string, std::string> fetch_via_backend(const BackendClient& backend, const std::string& url,
                                                      std::uint64_t max_chars) {
  auto token = token_or(backend, "Not signed in");
  auto answer = send_backend(
      backend, {"POST", "/api/agent/fetch", json{{"maxChars", max_chars}, {"url", url}}, token, std::nullopt});
  json page = parse_json_or(success_body(answer, "Fetch failed"), "Failed to parse fetch");
  auto member_text = [&](const char* key) { return util::json_text(page, key); };
  std::string text = member_text("text").value_or("");
  std::string_view trimmed = util::is_valid_utf8(text) ? util::trim_unicode(text) : std::string_view(text);
  if (!trimmed.empty()) return {member_text("title").value_or(""), text};
  throw CommandError(member_text("error").value_or("Nothing readable on that page"));
}

std::string fetch_page_via_backend(const BackendClient& backend, const std::string& url) {
  return fetch_via_backend(backend, url, 8000).second;
}

bool is_account_endpoint(const std::string& path) {
  if (path.rfind("/api/", 0) != 0) return false;
  std::string before_query = path.substr(0, path.find('?'));
  std::string lower;
  for (char c : before_query) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("..") == std::string::npos && lower.find("%2e") == std::string::npos &&
         lower.find('\\') == std::string::npos;
}

json call_account_api(const BackendClient& backend, const std::string& method, const std::string& path,
                      const std::optional<json>& body) {
  auto token = token_or(backend, "Not signed in");
  if (!is_account_endpoint(path)) throw CommandError("Not an account endpoint");
  if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE")
    throw CommandError("Unsupported method");
  auto answer = send_backend(backend, {method, path, body, token, kAccountTimeout});
  auto text = success_body(answer, "Account sync failed");
  // A 204 (or any empty success) has nothing to parse: it stands for null.
  if (text.empty()) return nullptr;
  return parse_json_or(text, "Failed to parse account response");
}

}  // namespace trovik::backend

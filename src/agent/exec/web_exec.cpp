/*
 * Runs one web search or one page fetch through the backend and holds the rule for trying a failed
 * attempt again. Both tools turn exceptions into error outcomes, and describe_web_error looks for
 * an "error" string in an outcome's value, so the wording of a failure decides whether it is
 * retried. Neither tool retries by itself: a caller wraps the call in retry_transient.
 */
#include "agent/exec/web_exec.hpp"

#include <thread>

#include "agent/cmdsafety/classify.hpp"
#include "backend/agent_requests.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

constexpr std::size_t kExcerptChars = 2500;
constexpr std::size_t kInlineFetchChars = 6000;

// The contains test has to come before operator[], which must not be used with a missing key on a
// const json. Nothing is trimmed, so a string of blanks counts as non-empty.
std::optional<std::string> nonempty_string(const json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
  auto text = args[key].get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

ToolOutcome exec_web_search(const backend::BackendClient& backend, const json& args) {
  auto query = nonempty_string(args, "query");
  if (!query) return outcome_error("no query provided");
  json answer;
  try {
    answer = backend::search_web_via_backend(backend, *query);
  } catch (const std::exception& e) {
    return outcome_error(e.what());
  }
  // An answer without "results" is reported as 0 results, not as a failure.
  json hits = answer.is_object() && answer.contains("results") ? answer["results"] : json::array();
  std::size_t count = hits.is_array() ? hits.size() : 0;
  json value = {{"results", hits}};
  // A count above 0 proves hits is an array, so hits[0] exists. If the first hit has no string
  // URL, no later hit is tried.
  if (count > 0 && hits[0].is_object() && hits[0].contains("url") && hits[0]["url"].is_string()) {
    std::string top = hits[0]["url"].get<std::string>();
    try {
      // A page comes back only with readable text.
      std::string text = backend::fetch_page_via_backend(backend, top);
      // Set after the fetch has returned, so a failed fetch leaves neither key behind.
      value["top_result_url"] = top;
      value["top_result_excerpt"] = truncate_with_total(text, kExcerptChars);
    } catch (const std::exception&) {
      // The hits stand on their own without the excerpt.
    }
  }
  return {std::to_string(count) + " results for \"" + *query + "\"", std::nullopt, std::move(value)};
}

ToolOutcome exec_web_fetch(const backend::BackendClient& backend, const json& args) {
  auto url = nonempty_string(args, "url");
  if (!url) return outcome_error("no url provided");
  std::string text;
  try {
    text = backend::fetch_page_via_backend(backend, *url);
  } catch (const std::exception& e) {
    return outcome_error(e.what());
  }
  return {"fetched " + *url + " (" + std::to_string(util::char_count(text)) + " chars)", std::nullopt,
          {{"text", spill_long_output("fetch", text, kInlineFetchChars)}}};
}

bool describe_web_error(const ToolOutcome& outcome) {
  if (!outcome.value.is_object() || !outcome.value.contains("error") || !outcome.value["error"].is_string())
    return false;
  std::string error = lower_text(outcome.value["error"].get<std::string>());
  auto names_any = [&](std::initializer_list<const char*> phrases) {
    for (const char* p : phrases)
      if (error.find(p) != std::string::npos) return true;
    return false;
  };
  // Another try cannot help these.
  if (names_any({"not signed in", "session expired", "nothing readable", "(401)", "(403)", "(404)"})) return false;
  // Reached once the final failures are ruled out: "connection refused (403)" contains
  // "connection" but has already returned false.
  return names_any({"could not reach", "can't reach", "cannot reach", "reach nolari vantor", "network error",
                    "timed out", "timeout", "connection", "error sending request", "(500)", "(502)", "(503)",
                    "(504)", "(429)", "too many requests", "temporarily"});
}

// The attempt may run twice, so it must be repeatable. The second outcome is returned as it is,
// even when it fails in the same way.
ToolOutcome retry_transient(const std::function<ToolOutcome()>& attempt, std::chrono::milliseconds pause) {
  ToolOutcome first = attempt();
  if (!describe_web_error(first)) return first;
  // Blocks the calling thread for the whole pause.
  std::this_thread::sleep_for(pause);
  return attempt();
}

}  // namespace trovik::agent

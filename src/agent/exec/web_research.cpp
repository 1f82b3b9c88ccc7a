// The batch web tools: several searches or pages at once, merged.
#include <algorithm>
#include <future>

#include "agent/cmdsafety/classify.hpp"
#include "agent/exec/web_exec.hpp"
#include "backend/agent_requests.hpp"
#include "runtime/runtime.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

// Bounds the queries or URLs of one batch call, and so the number of backend requests it starts at
// once.
constexpr std::size_t kMaxListItems = 6;
constexpr std::size_t kMaxMergedResults = 25;
constexpr std::size_t kExcerptChars = 2500;
constexpr std::size_t kFailureChars = 160;
// The limit handed to the backend for each page. What appears inline is cut further, to
// kExcerptChars.
constexpr std::uint64_t kBatchFetchChars = 14000;

// Folds A to Z and leaves other bytes alone, so accented letters that differ in case stay
// different. The length test keeps b[i] in range.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

void strip_trailing_slashes(std::string& text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
}

// Each input on the fan-out pool at once; the answers in input order. `ask`
// must not throw.
template <class Answer, class Ask>
std::vector<Answer> ask_all(const std::vector<std::string>& inputs, const Ask& ask) {
  // Futures are stored and read in input order, so answers[i] belongs to inputs[i] whichever
  // request finishes first. The merging functions rely on that pairing.
  std::vector<std::future<Answer>> pending;
  pending.reserve(inputs.size());
  // The input is copied into the task, but ask is shared by reference and has to outlive the
  // tasks. An exception rethrown by get() could leave this function while others still use it,
  // which is why ask must not throw.
  for (const auto& input : inputs) pending.push_back(runtime::run_on(runtime::spawn_fan_out, [&ask, input] { return ask(input); }));
  std::vector<Answer> answers;
  answers.reserve(inputs.size());
  for (auto& p : pending) answers.push_back(p.get());
  return answers;
}

// The key is "query" or "url", so the model can see which of its inputs failed. The message is cut
// to kFailureChars.
json failure_entry(const char* key, const std::string& input, const std::string& error) {
  return {{key, input}, {"error", util::truncate_chars(error, kFailureChars)}};
}

}  // namespace

// A missing key or a value that is no array gives an empty list, which the batch tools answer with
// an error. Items that are not strings are skipped without notice.
std::vector<std::string> string_list_arg(const json& args, const char* key) {
  std::vector<std::string> out;
  if (!args.is_object() || !args.contains(key) || !args[key].is_array()) return out;
  for (const auto& item : args[key]) {
    if (!item.is_string()) continue;
    std::string text(util::trim_unicode(item.get_ref<const std::string&>()));
    if (text.empty()) continue;
    bool seen = false;
    // The first spelling wins: ["Rust", " rust ", "Go"] becomes ["Rust", "Go"].
    for (const auto& kept : out) seen = seen || ascii_iequal(kept, text);
    if (!seen) out.push_back(std::move(text));
  }
  // Cut after blanks and repeats are gone, so they take no places: eight items with three repeats
  // leave five, and none of those is lost.
  if (out.size() > kMaxListItems) out.resize(kMaxListItems);
  return out;
}

// The comparison is case-sensitive; canonical_url_key passes names it has already lowered. A name
// shorter than four characters is fine, as substr returns what there is.
bool is_tracking_parameter(std::string_view name) {
  if (name.substr(0, 4) == "utm_") return true;
  for (std::string_view t : {"fbclid", "gclid", "mc_cid", "mc_eid", "ref", "source"})
    if (name == t) return true;
  return false;
}

// Made for comparing, not for fetching, since lowering can change what an address means. For
// example "Site/a/?utm_x=1&id=3#top" becomes "site/a?id=3". The order of parameters is kept, so
// "a=1&b=2" and "b=2&a=1" give different keys.
std::string canonical_url_key(std::string_view url) {
  std::string text = lower_text(util::trim_unicode(url));
  for (std::string_view prefix : {"https://", "http://", "www."})
    if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
  // The fragment goes before the search for '?', so a question mark inside it is not taken for the
  // start of a query.
  if (auto hash = text.find('#'); hash != std::string::npos) text.resize(hash);
  auto question = text.find('?');
  if (question == std::string::npos) {
    strip_trailing_slashes(text);
    return text;
  }
  std::string path = text.substr(0, question);
  strip_trailing_slashes(path);
  std::string query = text.substr(question + 1);
  std::string kept;
  bool any = false;
  for (std::size_t start = 0;;) {
    std::size_t amp = query.find('&', start);
    std::string piece = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    // The name is the part before '='. Without one, find returns npos and the whole piece is the
    // name. "ref=abc" is dropped, "refs=1" is kept.
    if (!is_tracking_parameter(std::string_view(piece).substr(0, piece.find('=')))) {
      if (any) kept += '&';
      kept += piece;
      any = true;
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  // With nothing but tracking parameters the '?' goes too, so "site/a/?gclid=1" and "site/a" share
  // the key "site/a".
  if (!any) return path;
  std::string key = path + "?" + kept;
  strip_trailing_slashes(key);
  return key;
}

// Both lists are indexed together, so answers must have an entry for each query. Hits are grouped
// by canonical URL, ranked by how many queries found them, then cut to the limit.
ToolOutcome merge_search_answers(const std::vector<std::string>& queries, const std::vector<SearchAnswer>& answers) {
  struct Merged {
    std::string key;
    json item;
    std::size_t found_by = 1;
    // The running number of the page's first usable hit over all the queries, used to break ties
    // in the ranking.
    std::size_t first_seen = 0;
    std::size_t last_query = 0;  // each query counts once for a page
  };
  std::vector<Merged> merged;
  json failed = json::array();
  std::size_t position = 0;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    const auto& answer = answers[q];
    // A failed query is set aside and the others still count; it shows up under "failed" in the
    // result.
    if (answer.error) {
      failed.push_back(failure_entry("query", queries[q], *answer.error));
      continue;
    }
    const json& value = answer.value;
    // An answer without a result list adds no hits but is not a failure either, so it keeps the
    // call from ending in the "Every search failed" error.
    if (!value.is_object() || !value.contains("results") || !value["results"].is_array()) continue;
    for (const auto& item : value["results"]) {
      if (!item.is_object() || !item.contains("url") || !item["url"].is_string()) continue;
      std::string key = canonical_url_key(item["url"].get_ref<const std::string&>());
      // Repeated hits advance it as well. That leaves gaps in first_seen but does not disturb the
      // order.
      ++position;
      auto hit = std::find_if(merged.begin(), merged.end(), [&](const Merged& m) { return m.key == key; });
      if (hit == merged.end()) {
        merged.push_back({std::move(key), item, 1, position, q});
      } else if (hit->last_query != q) {
        // Queries are walked in rising order, so remembering the latest one is enough to ignore a
        // page listed twice by the same query.
        ++hit->found_by;
        hit->last_query = q;
      }
    }
  }
  // The empty test matters: with no queries 0 == 0 would hold, and failed[0] would not exist.
  if (!queries.empty() && failed.size() == queries.size())
    return outcome_error("Every search failed: " + failed[0]["error"].get<std::string>());
  // If query 0 returns A, B and query 1 returns B, B, C, then B has found_by 2 while A and C have
  // 1. The order is B, A, C, as A was seen at position 1 and C at position 5.
  std::stable_sort(merged.begin(), merged.end(), [](const Merged& a, const Merged& b) {
    return a.found_by != b.found_by ? a.found_by > b.found_by : a.first_seen < b.first_seen;
  });
  // Cut after sorting, so the pages dropped are the lowest ranked.
  if (merged.size() > kMaxMergedResults) merged.resize(kMaxMergedResults);
  json results = json::array();
  for (auto& m : merged) {
    // The item is the one from the first query that returned the page; a "found_by" it already had
    // is overwritten.
    m.item["found_by"] = m.found_by;
    results.push_back(std::move(m.item));
  }
  json value = {{"queries", queries},
                {"results", results},
                {"note", "found_by = how many of your queries returned the page. Read the best ones in one call "
                         "with web_fetch_many."}};
  if (!failed.empty()) value["failed"] = std::move(failed);
  return {std::to_string(results.size()) + " unique results from " + std::to_string(queries.size()) + " searches",
          std::nullopt, std::move(value)};
}

// Needs one answer per URL in the same order. One readable page is enough for success, and the
// pages that failed are then listed beside it.
ToolOutcome shape_page_answers(const std::vector<std::string>& urls, const std::vector<PageAnswer>& answers) {
  json pages = json::array();
  json failed = json::array();
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const auto& answer = answers[i];
    if (answer.error) {
      failed.push_back(failure_entry("url", urls[i], *answer.error));
      continue;
    }
    std::size_t chars = util::char_count(answer.text);
    json page = {{"url", urls[i]},
                 {"title", answer.title},
                 {"chars", chars},
                 {"excerpt", truncate_with_total(answer.text, kExcerptChars)}};
    // A text of exactly 2500 characters is already whole in the excerpt and gets no file; 2501
    // does. If no file could be written, the page is still listed, without the key.
    if (chars > kExcerptChars)
      if (auto file = write_spill_file("page", answer.title + "\n" + urls[i] + "\n\n" + answer.text))
        page["full_text_file"] = *file;
    pages.push_back(std::move(page));
  }
  if (pages.empty() && !failed.empty())
    return outcome_error("None of the pages could be read: " + failed[0]["error"].get<std::string>());
  // Taken before pages is moved into the value, since the summary needs the count afterwards.
  std::size_t read = pages.size();
  json value = {{"pages", std::move(pages)},
                {"note", "Excerpts are the start of each page. Where full_text_file is given, read_file it "
                         "(offset/limit) or search_in_files it for the exact passage before quoting a number or a "
                         "date."}};
  if (!failed.empty()) value["failed"] = std::move(failed);
  return {"read " + std::to_string(read) + " of " + std::to_string(urls.size()) + " pages", std::nullopt,
          std::move(value)};
}

ToolOutcome exec_web_search_many(const backend::BackendClient& backend, const json& args) {
  auto queries = string_list_arg(args, "queries");
  if (queries.empty())
    return outcome_error(
        "queries is required: 2-6 different phrasings or sub-questions, e.g. [\"X pricing 2026\", \"X vs Y "
        "comparison\"].");
  // Exceptions become an answer with its error set, which keeps the ask_all rule and lets one
  // failing query leave the others intact. The tasks share the backend client by reference.
  auto answers = ask_all<SearchAnswer>(queries, [&backend](const std::string& query) {
    try {
      return SearchAnswer{backend::search_web_via_backend(backend, query), std::nullopt};
    } catch (const std::exception& e) {
      return SearchAnswer{nullptr, std::string(e.what())};
    }
  });
  return merge_search_answers(queries, answers);
}

ToolOutcome exec_web_fetch_many(const backend::BackendClient& backend, const json& args) {
  auto urls = string_list_arg(args, "urls");
  if (urls.empty()) return outcome_error("urls is required: 1-6 page URLs (take them from web_search_many).");
  // As in the search batch, a failure stays with its own URL and does not end the call.
  auto answers = ask_all<PageAnswer>(urls, [&backend](const std::string& url) {
    try {
      auto [title, text] = backend::fetch_via_backend(backend, url, kBatchFetchChars);
      return PageAnswer{std::move(title), std::move(text), std::nullopt};
    } catch (const std::exception& e) {
      return PageAnswer{{}, {}, std::string(e.what())};
    }
  });
  return shape_page_answers(urls, answers);
}

}  // namespace trovik::agent

/*
 * Exercises the agent's web tools on two levels. The helpers that normalise URLs, clean arguments,
 * retry, merge search answers and shape page answers are fed tables of inputs directly, while the
 * tools themselves run by name through execute_tool against a scripted fake backend. A tool test
 * queues its replies first, runs the tool, then checks both the outcome and the request bodies the
 * fake recorded. Queued replies and recorded requests last for the whole test, so the case loops
 * that script their own replies reset the fake at the start of each pass.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>

#include "agent/exec/web_exec.hpp"
#include "agent/progress.hpp"
#include "agent/tools/dispatch.hpp"
#include "agent_env.hpp"

using namespace trovik::agent;
using nlohmann::json;
using trovik::fakes::json_reply;
using trovik::fakes::Reply;

TEST(CanonicalUrlKey, SamePageComparesEqual) {
  struct Case {
    const char* url;
    const char* key;
  } cases[] = {
      {"  HTTPS://www.Example.com/Docs/?utm_source=x&id=3#top ", "example.com/docs?id=3"},
      {"http://example.com/docs?id=3", "example.com/docs?id=3"},
      {"https://example.com/a/b///", "example.com/a/b"},
      {"https://example.com/a/?ref=hn", "example.com/a"},
      {"https://example.com/a?", "example.com/a?"},
      {"https://example.com/a?utm_=1&UTM_Medium=2&gclidx=5", "example.com/a?gclidx=5"},
      {"https://example.com/a?fbclid=1&gclid=2&mc_cid=3&mc_eid=4&source=5", "example.com/a"},
      {"https://example.com/a?x=1&&y=2", "example.com/a?x=1&&y=2"},
      {"https://example.com/a?next=/b/", "example.com/a?next=/b"},
      {"https://http://www.x.org", "x.org"},
      {"www.www.x.org", "www.x.org"},
      {"https://ÄPFEL.de/Über", "äpfel.de/über"},
      {"#only-fragment", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_url_key(c.url), c.key) << c.url;
  // Parameters that aren't known tracking ones must stay in the key, or two different pages served
  // from one path would be merged into one.
  EXPECT_NE(canonical_url_key("https://x.org/p?id=1"), canonical_url_key("https://x.org/p?id=2"));
}

// The limit of six counts what is left after blanks and duplicates are gone: "a", "A", "b", "B",
// "c" to "g" still yields "a" to "f". The first spelling of a duplicate is kept. Entries that
// aren't strings are skipped, and a plain string in place of the list gives an empty list, not a
// list of one. Case is folded for ASCII only, so "Ärger" and "ärger" both stay, unlike in the URL
// key, where "Ä" is lowered.
TEST(StringListArg, TrimsDropsBlanksAndCaseDuplicatesKeepsSix) {
  struct Case {
    json args;
    std::vector<std::string> list;
  } cases[] = {
      {{{"queries", {"Rust async", "  rust ASYNC ", "   "}}}, {"Rust async"}},
      {{{"queries", {"a", "b", "c", "d", "e", "f", "g", "h"}}}, {"a", "b", "c", "d", "e", "f"}},
      {{{"queries", {"a", "A", "b", "B", "c", "d", "e", "f", "g"}}}, {"a", "b", "c", "d", "e", "f"}},
      {{{"queries", {1, 2, nullptr, "x"}}}, {"x"}},
      {{{"queries", {1, 2}}}, {}},
      {{{"queries", "one plain text"}}, {}},
      {json::object(), {}},
      {json::array({"x"}), {}},
      {{{"queries", {"Ärger", "ärger"}}}, {"Ärger", "ärger"}},
  };
  for (const auto& c : cases) EXPECT_EQ(string_list_arg(c.args, "queries"), c.list) << c.args;
}

// True means the failure may pass and is worth another try. The verdict comes from the string
// under "error" in the value, since the outcome's text is left empty here; a number there, another
// key or a bare string gives false. Wording alone isn't enough: "Session expired - please try
// again." and "Nothing readable: connection closed" stay false although they contain phrases that
// passing failures use too.
TEST(DescribeWebError, OnlyPassingFailuresAreRetried) {
  struct Case {
    json value;
    bool retry;
  } cases[] = {
      {{{"error", "Search failed (503)"}}, true},
      {{{"error", "Fetch failed (502)"}}, true},
      {{{"error", "Fetch failed (429)"}}, true},
      {{{"error", "Can't reach Nolari Vantor. Check your internet connection and try again."}}, true},
      {{{"error", "The AI timed out - Nolari's models are very busy right now. Try again in a moment."}}, true},
      {{{"error", "Network error: Connection reset by peer"}}, true},
      {{{"error", "Service Temporarily unavailable"}}, true},
      {{{"error", "Not signed in"}}, false},
      {{{"error", "Session expired - please try again."}}, false},
      {{{"error", "Fetch failed (404)"}}, false},
      {{{"error", "Fetch failed (403)"}}, false},
      {{{"error", "Fetch failed (400)"}}, false},
      {{{"error", "Nothing readable on that page"}}, false},
      {{{"error", "Nothing readable: connection closed"}}, false},
      {{{"error", 503}}, false},
      {{{"result", "timed out"}}, false},
      {"timed out", false},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_web_error({"", std::nullopt, c.value}), c.retry) << c.value;
}

// When both tries fail, the second error is the one reported: 503 followed by 504 gives "Fetch
// failed (504)". The "never" outcomes sit one place behind the last permitted try, so one try too
// many would show up in the text as well as in the count.
TEST(RetryTransient, OneMoreTryAfterThePauseOnlyForPassingFailures) {
  struct Case {
    std::vector<ToolOutcome> attempts;
    std::size_t tries;
    std::string result;
  } cases[] = {
      {{outcome_error("Fetch failed (503)"), outcome_result("ok")}, 2, "ok"},
      {{outcome_error("Fetch failed (503)"), outcome_error("Fetch failed (504)"), outcome_result("never")},
       2,
       "error: Fetch failed (504)"},
      {{outcome_error("Fetch failed (400)"), outcome_result("never")}, 1, "error: Fetch failed (400)"},
      {{outcome_result("first"), outcome_result("never")}, 1, "first"},
  };
  for (const auto& c : cases) {
    std::size_t tries = 0;
    auto start = std::chrono::steady_clock::now();
    // Each call hands out the next scripted outcome and counts itself, so tries ends up as the
    // number of calls made.
    auto out = retry_transient([&] { return c.attempts[tries++]; }, std::chrono::milliseconds(120));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(tries, c.tries) << c.result;
    EXPECT_EQ(out.text, c.result);
    // Only a lower bound is checked, because a busy machine may stretch the pause but must not
    // shorten it. Cases with a single try have no pause to measure.
    if (c.tries == 2) {
      EXPECT_GE(took, std::chrono::milliseconds(120));
    }
  }
}

namespace {

// Builds the body of a search reply. The title repeats the exact URL, so a test can tell which
// spelling of a duplicated page supplied the merged entry.
json hits(std::initializer_list<const char*> urls) {
  json results = json::array();
  for (const char* u : urls) results.push_back({{"url", u}, {"title", std::string("T ") + u}});
  return {{"results", results}};
}

// Keeps the order of the merged list, which is what the ranking test compares. Each entry must
// have a string "url", as the lookup has no fallback.
std::vector<std::string> result_urls(const ToolOutcome& out) {
  std::vector<std::string> urls;
  for (const auto& r : out.value["results"]) urls.push_back(r["url"]);
  return urls;
}

}  // namespace

// Pages are matched by canonical key and ranked by the number of queries that found them. The
// first sightings run a.org, shared.org, b.org id=1, c.org, b.org id=2. With two queries each,
// shared.org and c.org move to the front, and within equal counts the order of first sighting
// holds, so shared.org precedes c.org although q2 listed c.org first.
TEST(MergeSearchAnswers, RanksByQueriesThatFoundThePage) {
  auto out = merge_search_answers(
      {"q1", "q2", "q3"},
      {{hits({"https://a.org/1", "https://www.shared.org/page/?utm_source=x#f", "https://b.org/?id=1"}), {}},
       {hits({"https://c.org", "http://shared.org/page", "https://b.org/?id=2", "https://shared.org/page/"}), {}},
       {json{{"results", json::array({{{"title", "no url"}}, 7, {{"url", "https://c.org/"}}})}}, {}}});
  ASSERT_FALSE(out.is_error()) << out.text;
  EXPECT_EQ(result_urls(out),
            (std::vector<std::string>{"https://www.shared.org/page/?utm_source=x#f", "https://c.org", "https://a.org/1",
                                      "https://b.org/?id=1", "https://b.org/?id=2"}));
  EXPECT_EQ(out.value["results"][0]["found_by"], 2);  // counted once by q2 though it listed the page twice
  EXPECT_EQ(out.value["results"][1]["found_by"], 2);
  EXPECT_EQ(out.value["results"][2]["found_by"], 1);
  // The title, like the URL, comes from the first copy seen, the one from q1, and isn't replaced
  // by later copies.
  EXPECT_EQ(out.value["results"][0]["title"], "T https://www.shared.org/page/?utm_source=x#f");
  EXPECT_EQ(out.value["queries"], json::array({"q1", "q2", "q3"}));
  // The key is left out when no search failed, not set to an empty list.
  EXPECT_FALSE(out.value.contains("failed"));
  EXPECT_EQ(out.text, "5 unique results from 3 searches");
}

// The whole outcome is an error only when every search failed. One failure beside an empty but
// valid answer is still a success with 0 results, and the failed search is listed with its query.
// The summary counts every query asked, failed ones included. An answer whose "results" is absent
// or not a list counts as empty, not as failed.
TEST(MergeSearchAnswers, FailuresAndLimits) {
  // Long enough to be cut: the expected message keeps 159 characters and adds an ellipsis, 160 in
  // all.
  std::string long_error(300, 'e');
  struct Case {
    const char* name;
    std::vector<std::string> queries;
    std::vector<SearchAnswer> answers;
    std::string text;
    // Null stands for an outcome that must not have a "failed" key at all.
    json failed;
  } cases[] = {
      {"one of three fails",
       {"a", "b", "c"},
       {{hits({"https://x.org"}), {}}, {nullptr, "Search failed (500)"}, {hits({"https://y.org"}), {}}},
       "2 unique results from 3 searches",
       json::array({{{"query", "b"}, {"error", "Search failed (500)"}}})},
      {"one fails, the other finds nothing",
       {"a", "b"},
       {{nullptr, "Not signed in"}, {json{{"results", json::array()}}, {}}},
       "0 unique results from 2 searches",
       json::array({{{"query", "a"}, {"error", "Not signed in"}}})},
      {"every search fails, the first error cut",
       {"a", "b"},
       {{nullptr, long_error}, {nullptr, "second"}},
       "error: Every search failed: " + std::string(159, 'e') + "\u2026",
       nullptr},
      {"answers without a results list",
       {"a", "b"},
       {{json::array({1}), {}}, {json{{"results", "x"}}, {}}},
       "0 unique results from 2 searches",
       nullptr},
  };
  for (const auto& c : cases) {
    auto out = merge_search_answers(c.queries, c.answers);
    EXPECT_EQ(out.text, c.text) << c.name;
    if (c.failed.is_null())
      EXPECT_FALSE(out.value.contains("failed")) << c.name;
    else
      EXPECT_EQ(out.value["failed"], c.failed) << c.name;
  }
  // Thirty distinct pages from one query exceed the cap of 25. The entry at index 24 must be page
  // 24, so the cap drops the tail and keeps the order, and the summary counts what is left after
  // the cut. These entries also show that a title isn't required.
  json thirty = json::array();
  for (int i = 0; i < 30; ++i) thirty.push_back({{"url", "https://p.org/" + std::to_string(i)}});
  auto capped = merge_search_answers({"q"}, {{json{{"results", thirty}}, {}}});
  EXPECT_EQ(capped.value["results"].size(), 25u);
  EXPECT_EQ(capped.value["results"][24]["url"], "https://p.org/24");
  EXPECT_EQ(capped.text, "25 unique results from 1 searches");
}

// A page too long for its excerpt is also written to a file, so these tests need the temporary
// environment.
class ShapePageAnswers : public trovik::testing::TempEnv {};

TEST_F(ShapePageAnswers, ExcerptsAndFullTextFiles) {
  // The first two lengths sit on either side of the excerpt limit: 2500 characters fit whole, 2501
  // are cut and get a file.
  std::string exact(2500, 'a'), over(2501, 'b'), long_page(14000, 'c');
  auto out = shape_page_answers(
      {"https://e.org/1", "https://e.org/2", "https://e.org/3", "https://e.org/4"},
      {{"Exact", exact, {}}, {"Over", over, {}}, {"", long_page, {}}, {{}, {}, "Fetch failed (404)"}});
  ASSERT_FALSE(out.is_error());
  const auto& pages = out.value["pages"];
  // The fourth page failed, so it appears under "failed" and takes no place among the pages. The
  // assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_FALSE(pages[0].contains("full_text_file"));
  EXPECT_EQ(pages[0]["excerpt"], exact);
  EXPECT_EQ(pages[0]["chars"], 2500);
  ASSERT_TRUE(pages[1].contains("full_text_file"));
  std::ifstream file(pages[1]["full_text_file"].get<std::string>());
  // Stream buffer iterators copy every byte, blanks and line breaks included, so the comparison
  // covers the exact layout: title, URL, an empty line, then the full text.
  std::string saved{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(saved, "Over\nhttps://e.org/2\n\n" + over);
  // The note gives the length of the full text, not that of the excerpt. The empty title of this
  // page is passed on as an empty string.
  EXPECT_EQ(pages[2]["excerpt"], std::string(2500, 'c') + "\n\u2026[truncated, 14000 chars total]");
  EXPECT_EQ(pages[2]["title"], "");
  EXPECT_EQ(out.value["failed"], json::array({{{"url", "https://e.org/4"}, {"error", "Fetch failed (404)"}}}));
  EXPECT_EQ(out.text, "read 3 of 4 pages");

  // With no page read at all the outcome itself becomes an error, and it quotes the first failure
  // only.
  auto none = shape_page_answers({"u1", "u2"}, {{{}, {}, "first"}, {{}, {}, "second"}});
  EXPECT_EQ(none.text, "error: None of the pages could be read: first");
}

namespace {

// Runs tools by name, as the agent would, with the backend from BackendEnv. Queue replies before
// calling run(), since the request is made inside it.
class WebTools : public trovik::testing::BackendEnv {
 protected:
  // The context is new for every call but points at the fixture's backend and run state, so state
  // that a tool keeps there carries over between calls in one test.
  ToolOutcome run(const std::string& tool, const json& args) {
    ToolContext ctx{nullptr, &backend_, "main", &run_state_};
    return execute_tool(ctx, tool, args);
  }
  // Replies for the same path are used up in the order they were queued; the retry test relies on
  // this to get a 503 first and a 200 second.
  void reply(const char* path, unsigned status, const json& body) {
    fake_->script(json_reply("POST", path, status, body));
  }
  // Returns the bodies sent to one path since the last reset, parsed so that a comparison ignores
  // key order. A body that isn't JSON makes the parse throw, which fails the test.
  std::vector<json> bodies(const char* path) const {
    std::vector<json> out;
    for (const auto& r : fake_->requests_to("POST", path)) out.push_back(json::parse(r.body));
    return out;
  }
  RunToolState run_state_;
};

}  // namespace

// One search makes two requests: the search itself, then a fetch of the first hit only. The fetch
// asks for up to 8000 characters, while the excerpt in the answer is cut at 2500, so the 3000
// character page gets the truncation note. The second hit, "x", must not be fetched.
TEST_F(WebTools, SearchReadsTheTopResult) {
  reply("/api/agent/search", 200, {{"results", {{{"url", "https://top.org"}, {"title", "Top"}}, {{"url", "x"}}}}});
  reply("/api/agent/fetch", 200, {{"title", "Top"}, {"text", std::string(3000, 't')}});
  auto out = run("web_search", {{"query", "rust async"}});
  EXPECT_EQ(out.text, "2 results for \"rust async\"");
  EXPECT_EQ(out.value["top_result_url"], "https://top.org");
  EXPECT_EQ(out.value["top_result_excerpt"], std::string(2500, 't') + "\n\u2026[truncated, 3000 chars total]");
  EXPECT_EQ(bodies("/api/agent/search"), (std::vector<json>{{{"query", "rust async"}}}));
  EXPECT_EQ(bodies("/api/agent/fetch"), (std::vector<json>{{{"maxChars", 8000}, {"url", "https://top.org"}}}));
}

// The search still succeeds when its first hit has no URL or its page holds only blanks, and it
// doesn't move on to the second hit. A hit without a URL is still counted, so the first case
// reports 2 results.
TEST_F(WebTools, SearchAnswersWithoutTopResultWhenItCannotBeRead) {
  struct Case {
    json answer;
    bool fetch_fails;
    std::string text;
  } cases[] = {
      {{{"results", {{{"title", "no url"}}, {{"url", "https://second.org"}}}}}, false, "2 results for \"q\""},
      {{{"results", {{{"url", "https://a.org"}}}}}, true, "1 results for \"q\""},
      {{{"other", 1}}, false, "0 results for \"q\""},
      {{{"results", "not a list"}}, false, "0 results for \"q\""},
  };
  for (const auto& c : cases) {
    fake_->reset();
    reply("/api/agent/search", 200, c.answer);
    if (c.fetch_fails) reply("/api/agent/fetch", 200, {{"text", "  "}});
    auto out = run("web_search", {{"query", "q"}});
    EXPECT_EQ(out.text, c.text) << c.answer;
    EXPECT_FALSE(out.value.contains("top_result_url")) << c.answer;
    // The reply's "results" value is passed through unchanged, even when it is the string "not a
    // list" and the summary says 0. Only an absent key is replaced by an empty list.
    EXPECT_EQ(out.value["results"], c.answer.value("results", json::array()));
  }
}

// Arguments are checked before anything else happens. Wrong types and blank text are treated like
// missing values, and a list whose entries all drop out, such as 1 and " ", counts as missing too.
TEST_F(WebTools, MissingArgumentsSendNothing) {
  struct Case {
    const char* tool;
    json args;
    std::string text;
  } cases[] = {
      {"web_search", {{"query", ""}}, "error: no query provided"},
      {"web_search", {{"query", 3}}, "error: no query provided"},
      {"web_fetch", json::object(), "error: no url provided"},
      {"web_search_many",
       {{"queries", {1, " "}}},
       "error: queries is required: 2-6 different phrasings or sub-questions, e.g. [\"X pricing 2026\", \"X vs Y "
       "comparison\"]."},
      {"web_fetch_many",
       {{"urls", "https://a.org"}},
       "error: urls is required: 1-6 page URLs (take them from web_search_many)."},
      {"watch_video", {{"url", "  "}}, "error: watch_video needs the video's URL."},
      {"watch_video", {{"url", 5}}, "error: watch_video needs the video's URL."},
  };
  std::vector<AgentProgress> seen;
  // The listener is a plain function with a data pointer, so the lambda can't capture and gets the
  // vector through that pointer.
  set_progress_listener(
      [](const AgentProgress& p, void* d) { static_cast<std::vector<AgentProgress>*>(d)->push_back(p); }, &seen);
  for (const auto& c : cases) EXPECT_EQ(run(c.tool, c.args).text, c.text) << c.tool;
  // Unregister before the vector goes out of scope, or a later progress report would write through
  // a dangling pointer.
  set_progress_listener(nullptr, nullptr);
  EXPECT_TRUE(fake_->requests().empty());
  EXPECT_TRUE(seen.empty());
}

// The 503 is tried again after a pause of at least 1200 ms, and the second reply is the one
// reported. Its 7000 characters exceed the 6000 shown inline, so the text is cut there and names
// the file that holds the rest.
TEST_F(WebTools, FetchSpillsLongPagesAndRetriesOncePassingFailures) {
  reply("/api/agent/fetch", 503, {{"error", "busy"}});
  reply("/api/agent/fetch", 200, {{"text", std::string(7000, 'p')}});
  auto start = std::chrono::steady_clock::now();
  auto out = run("web_fetch", {{"url", "https://e.org"}});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
  EXPECT_EQ(out.text, "fetched https://e.org (7000 chars)");
  std::string text = out.value["text"];
  // rfind with position 0 can match only at the start, so this is a prefix test. The path after it
  // differs from run to run and is left out.
  EXPECT_EQ(text.rfind(std::string(6000, 'p') + "\n\u2026\n[Full output: 7000 chars, saved to ", 0), 0u);
  EXPECT_EQ(bodies("/api/agent/fetch").size(), 2u);

  // The queued 200 must stay unused: a 404 or 400 won't change on a second try, so exactly one
  // request is expected. The empty body also shows the message built from the status alone.
  for (unsigned status : {404u, 400u}) {
    fake_->reset();
    reply("/api/agent/fetch", status, json::object());
    reply("/api/agent/fetch", 200, {{"text", "never"}});
    EXPECT_EQ(run("web_fetch", {{"url", "https://e.org"}}).text,
              "error: Fetch failed (" + std::to_string(status) + ")");
    EXPECT_EQ(bodies("/api/agent/fetch").size(), 1u);
  }
  // Comes last because the rest of the test needs the token.
  backend_.session_token.set(std::nullopt);
  EXPECT_EQ(run("web_search", {{"query", "q"}}).text, "error: Not signed in");
}

// Of seven queries six are asked. Each reply holds the shared page and one page of its own, which
// makes 1 + 6 = 7 unique results, with the shared page found by all six.
TEST_F(WebTools, SearchManyAsksSixQueries) {
  for (int i = 0; i < 6; ++i)
    reply("/api/agent/search", 200, hits({"https://same.org", ("https://own.org/" + std::to_string(i)).c_str()}));
  auto out = run("web_search_many", {{"queries", {"a", "b", "c", "d", "e", "f", "g"}}});
  EXPECT_EQ(out.text, "7 unique results from 6 searches");
  EXPECT_EQ(out.value["results"][0]["found_by"], 6);
  // A set, because the order in which the searches reach the backend isn't part of the contract.
  std::set<std::string> asked;
  for (const auto& b : bodies("/api/agent/search")) asked.insert(b["query"]);
  EXPECT_EQ(asked, (std::set<std::string>{"a", "b", "c", "d", "e", "f"}));
}

// Pages read in bulk are requested with 14000 characters, against 8000 for the top search result.
// Comparing the whole page object also proves that a short page gets no "full_text_file".
TEST_F(WebTools, FetchManyAsksForLongerPages) {
  reply("/api/agent/fetch", 200, {{"title", "A"}, {"text", "short page"}});
  auto out = run("web_fetch_many", {{"urls", {"https://a.org"}}});
  EXPECT_EQ(out.text, "read 1 of 1 pages");
  EXPECT_EQ(out.value["pages"],
            json::array({{{"chars", 10}, {"excerpt", "short page"}, {"title", "A"}, {"url", "https://a.org"}}}));
  EXPECT_EQ(bodies("/api/agent/fetch"), (std::vector<json>{{{"maxChars", 14000}, {"url", "https://a.org"}}}));
}

// The URL is trimmed but the question is sent exactly as given. A missing mode, or one that isn't
// a string, becomes "notes". The times are left out unless they are numbers: the string "75" is
// dropped, while the integer 75 is sent as 75.0.
TEST_F(WebTools, WatchVideoRequest) {
  struct Case {
    json args;
    json body;
  } cases[] = {
      {{{"url", " https://youtu.be/x "}}, {{"mode", "notes"}, {"question", ""}, {"url", "https://youtu.be/x"}}},
      {{{"url", "https://youtu.be/x"}, {"mode", "summary"}, {"question", " why? "}, {"start_sec", 75}},
       {{"mode", "summary"}, {"question", " why? "}, {"startSec", 75.0}, {"url", "https://youtu.be/x"}}},
      {{{"url", "https://youtu.be/x"}, {"start_sec", "75"}, {"end_sec", 90.5}, {"mode", 3}},
       {{"endSec", 90.5}, {"mode", "notes"}, {"question", ""}, {"url", "https://youtu.be/x"}}},
  };
  for (const auto& c : cases) {
    fake_->reset();
    reply("/api/agent/video", 200, {{"text", "00:00 intro"}});
    auto out = run("watch_video", c.args);
    std::string mode = c.body["mode"];
    EXPECT_EQ(out.text, "watched https://youtu.be/x (11 chars of " + mode + ")");
    EXPECT_EQ(out.value, json({{"mode", mode}, {"text", "00:00 intro"}, {"url", "https://youtu.be/x"}}));
    auto sent = fake_->requests_to("POST", "/api/agent/video");
    ASSERT_EQ(sent.size(), 1u);
    // Compares the serialised text on purpose: as JSON values 75 and 75.0 are equal, so only the
    // text shows that a floating-point number was sent.
    EXPECT_EQ(sent[0].body, c.body.dump());
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok");
  }
}

// The body is parsed before the status is considered, so an HTML 502 reports a parse failure
// instead of a status. With valid JSON, a string under "error" is used as the message, and
// otherwise the status is named.
TEST_F(WebTools, WatchVideoReplies) {
  // Scripts a body that isn't JSON, which json_reply can't do because it takes a JSON value.
  auto raw = [](unsigned status, std::string body) {
    Reply r;
    r.method = "POST";
    r.path = "/api/agent/video";
    r.status = status;
    r.body = std::move(body);
    return r;
  };
  struct Case {
    Reply reply;
    std::string text;
  } cases[] = {
      {raw(502, "<html>bad gateway</html>"), "error: Failed to parse video reply: "},
      {raw(200, ""), "error: Failed to parse video reply: "},
      {json_reply("POST", "/api/agent/video", 400, {{"error", "Video is private"}}), "error: Video is private"},
      {json_reply("POST", "/api/agent/video", 400, {{"error", ""}}), "error: "},
      {json_reply("POST", "/api/agent/video", 400, {{"message", "x"}}), "error: Video failed (400)"},
      {json_reply("POST", "/api/agent/video", 401, {{"error", 5}}), "error: Video failed (401)"},
      {json_reply("POST", "/api/agent/video", 200, {{"text", " \n "}}),
       "error: The model returned nothing for this video."},
      {json_reply("POST", "/api/agent/video", 200, {{"text", 3}}), "error: The model returned nothing for this video."},
      {json_reply("POST", "/api/agent/video", 200, json::array({"text"})),
       "error: The model returned nothing for this video."},
  };
  for (const auto& c : cases) {
    fake_->reset();
    fake_->script(c.reply);
    auto out = run("watch_video", {{"url", "https://youtu.be/x"}});
    // Only the start is compared, since the parser's own message follows the fixed words.
    EXPECT_EQ(out.text.substr(0, c.text.size()), c.text) << c.reply.body;
    EXPECT_TRUE(out.is_error());
  }
  EXPECT_TRUE(current_session_token(backend_).has_value());  // a 401 keeps the sign-in

  fake_->reset();
  // The summary gives the full length, while the text in the value is shortened and points to a
  // saved file.
  reply("/api/agent/video", 200, {{"text", std::string(10000, 'v')}});
  auto long_reply = run("watch_video", {{"url", "https://youtu.be/x"}});
  EXPECT_EQ(long_reply.text, "watched https://youtu.be/x (10000 chars of notes)");
  EXPECT_NE(long_reply.value["text"].get<std::string>().find("[Full output: 10000 chars, saved to "),
            std::string::npos);

  // Must stay last, because no request can be answered once the fake has stopped.
  fake_->stop();
  EXPECT_EQ(run("watch_video", {{"url", "https://youtu.be/x"}}).text,
            "error: Can't reach Nolari Vantor. Check your internet connection and try again.");
}

// Progress is reported before the sign-in check, so one message arrives although nothing is sent.
// This differs from missing arguments, which are refused without any progress.
TEST_F(WebTools, WatchVideoSignedOutStillReportsProgress) {
  backend_.session_token.set(std::nullopt);
  std::vector<AgentProgress> seen;
  set_progress_listener(
      [](const AgentProgress& p, void* d) { static_cast<std::vector<AgentProgress>*>(d)->push_back(p); }, &seen);
  auto out = run("watch_video", {{"url", "https://youtu.be/x"}, {"mode", "transcript"}});
  set_progress_listener(nullptr, nullptr);
  EXPECT_EQ(out.text, "error: Not signed in");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, "thinking");
  EXPECT_EQ(seen[0].message, "Watching the video (transcript) - this takes a little while\u2026");
  EXPECT_TRUE(fake_->requests().empty());
}

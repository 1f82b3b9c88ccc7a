// A run that reaches the user's MCP server: the search loads its tools, the
// next step offers them, a call reaches the server, and the client is kept
// for the next run.
#include <fstream>

#include "agent/drive/mcp_step.hpp"
#include "agent/drive/task_runner.hpp"
#include "agent_env.hpp"
#include "mcp/registry.hpp"
#include "mcp/session.hpp"

using namespace trovik::agent;
using nlohmann::json;

namespace {
// A scripted model reply that asks for one tool. The brace depth matters: nlohmann reads a list of
// string-keyed pairs as an object, so one more level is needed to make `parts` an array that holds
// that object.
json call(const std::string& name, const json& args) {
  return {{"parts", {{{"functionCall", {{"name", name}, {"args", args}}}}}}};
}
json text(const std::string& t) { return {{"parts", {{{"text", t}}}}}; }
}  // namespace

// Runs the agent against a fake model and a real child process that plays the MCP server. What the
// server was asked is read back from its log file afterwards, so a test can tell what was really
// sent from what the model was told.
class McpRun : public trovik::testing::BackendEnv {
 protected:
  void SetUp() override {
    BackendEnv::SetUp();
    // MCP clients outlive a single run, so they are dropped both before and after each test.
    // Without this a client left by another test could be reused, and the counts of clients and of
    // `initialize` requests would be off.
    trovik::mcp::shutdown_mcp_clients();
  }
  void TearDown() override {
    trovik::mcp::shutdown_mcp_clients();
    BackendEnv::TearDown();
  }
  // Turns a script into a stored server entry that starts the fake server under node. The log path
  // travels inside the script, which is how the server and the two log readers below agree on one
  // file. The script file has a fixed name, so a second call in the same test overwrites the
  // first.
  json server(const json& script) {
    json s = script;
    s["log"] = (tmp() / "mcp.log").string();
    write(tmp() / "script.json", s.dump());
    return {{"name", "Local Files"}, {"command", "node"}, {"args", {FAKE_MCP_SERVER, (tmp() / "script.json").string()}}};
  }
  // The params of the last tools/call the server saw.
  json sent_call() {
    // The log holds one JSON message per line. Each tools/call overwrites the params found before
    // it, so the last one wins; with no such line the result is a null json.
    std::ifstream in(tmp() / "mcp.log");
    json params;
    for (std::string line; std::getline(in, line);)
      if (auto r = json::parse(line); r["method"] == "tools/call") params = r["params"];
    return params;
  }
  int requests(const std::string& method) {
    std::ifstream in(tmp() / "mcp.log");
    int n = 0;
    // The comparison yields a bool, which adds 1 for a line with this method and 0 for any other.
    for (std::string line; std::getline(in, line);) n += json::parse(line)["method"] == method;
    return n;
  }
};

TEST_F(McpRun, SearchLoadsCallsAndKeepsTheServer) {
  // `meta` is declared as an object on purpose: the model is offered such a parameter as a string,
  // and the call has to turn it back. `other` shares no word with the query and so must not be
  // loaded.
  json tools = json::array({{{"name", "read_note"},
                             {"description", "Read a note"},
                             {"inputSchema",
                              {{"type", "object"},
                               {"properties", {{"id", {{"type", "integer"}}}, {"meta", {{"type", "object"}}}}}}}},
                            {{"name", "other"}, {"description", "Unrelated"}}});
  json note = json::parse(
      R"({"content":[{"type":"text","text":"note body"},{"type":"image","mimeType":"image/png"}]})");
  json script = {{"tools", tools}, {"callResults", {{"read_note", note}}}};
  backend_.mcp_servers.set(json::array({server(script)}));
  model(call("mcp_search", {{"query", "read note"}}));
  // The model calls the tool under its public name, where the space of "Local Files" has become an
  // underscore, and passes `meta` as JSON text.
  model(call("mcp__Local_Files__read_note", {{"id", 3}, {"meta", "{\"k\":1}"}}));
  model(text("The note says: note body"));
  AgentRunRequest req;
  req.task = "read my note";
  req.source = "mcp1";
  auto out = run_agent_task(nullptr, backend_, req);
  ASSERT_FALSE(out.error) << out.text;

  auto sent = step_bodies();
  // One request per scripted reply: the search, the tool call and the closing text.
  ASSERT_EQ(sent.size(), 3u);
  std::string prompt = sent[0]["contents"][0]["parts"][0]["text"];
  EXPECT_NE(prompt.find("[YOU CAN] Reach MCP servers (Local Files)"), std::string::npos);
  auto names = [](const json& body) {
    std::set<std::string> n;
    for (const auto& d : body["tools"]) n.insert(d["name"].get<std::string>());
    return n;
  };
  EXPECT_TRUE(names(sent[0]).count("mcp_search"));
  // An MCP tool must not be offered before a search has loaded it; the first step has just the
  // search itself.
  EXPECT_FALSE(names(sent[0]).count("mcp__Local_Files__read_note"));
  // Stays null if the second step does not offer the tool, so the comparison below then fails with
  // "null" rather than crashing.
  json loaded;
  for (const auto& d : sent[1]["tools"])
    if (d["name"] == "mcp__Local_Files__read_note") loaded = d;
  // nlohmann sorts object keys, so comparing the dumped text is stable. The integer parameter
  // passes through unchanged, while the object parameter is declared as a string with a "(JSON)"
  // description.
  EXPECT_EQ(loaded.dump(),
            R"j({"description":"[MCP:Local Files] Read a note","name":"mcp__Local_Files__read_note","parameters":{"properties":{"id":{"type":"integer"},"meta":{"description":"(JSON) a JSON object","type":"string"}},"type":"object"}})j");
  // The contents alternate: 0 is the task, 1 the model's search call, 2 the answer to it, 3 the
  // tool call and 4 the tool's answer. That is why the answers are read at index 2 here and at
  // index 4 in the third request.
  json search = sent[1]["contents"][2]["parts"][0]["functionResponse"]["response"];
  EXPECT_EQ(search["message"], "1 tool(s) are now callable by the names below.");
  // Two tools are listed by the server although one matched: this line counts the catalogue, the
  // message counts what was loaded.
  EXPECT_EQ(search["servers"], json::array({"MCP 'Local Files': connected, 2 tool(s)"}));
  json answer = sent[2]["contents"][4]["parts"][0]["functionResponse"]["response"];
  EXPECT_EQ(answer["result"], "note body\n[image returned: image/png]");

  // The server gets its own tool name without the prefix, and `meta` as a real object again,
  // parsed from the string the model sent.
  EXPECT_EQ(sent_call().dump(), R"({"arguments":{"id":3,"meta":{"k":1}},"name":"read_note"})");

  // The next run takes the same server over: no second start or listing.
  EXPECT_EQ(trovik::mcp::registered_mcp_clients(), 1u);
  // An empty query still goes through the search, so this run needs the server's catalogue as
  // well.
  model(call("mcp_search", {{"query", ""}}));
  model(text("done"));
  req.source = "mcp2";
  ASSERT_FALSE(run_agent_task(nullptr, backend_, req).error);
  // The log covers both runs, so a count of 1 means the second run neither started the server
  // again nor asked for its tools.
  EXPECT_EQ(requests("initialize"), 1);
  EXPECT_EQ(requests("tools/list"), 1);
}

// Arguments given as text that nests 200,000 brackets deep stay text: an
// MCP tool's object parameter reaches the server as the text it was, the
// sub-agents' task list is no list, and the run goes on to its answer.
TEST_F(McpRun, DeeplyNestedArgumentTextStaysText) {
  // The brackets balance, so this is well-formed JSON of 400,000 characters; its depth alone is
  // what keeps it from being parsed.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  json tools = json::array({{{"name", "read_note"},
                             {"inputSchema", {{"type", "object"}, {"properties", {{"meta", {{"type", "object"}}}}}}}}});
  backend_.mcp_servers.set(json::array({server({{"tools", tools}})}));
  model(call("spawn_agents", {{"tasks", deep}}));
  model(call("mcp_search", {{"query", "read note"}}));
  model(call("mcp__Local_Files__read_note", {{"meta", deep}}));
  model(text("done"));
  AgentRunRequest req;
  req.task = "read my note";
  req.source = "mcpdeep";
  auto out = run_agent_task(nullptr, backend_, req);
  ASSERT_FALSE(out.error) << out.text;
  EXPECT_EQ(out.text, "done");

  // The tool declares `meta` as an object, so this argument would normally be parsed before
  // sending, as in the test above.
  json meta = sent_call()["arguments"]["meta"];
  ASSERT_TRUE(meta.is_string());
  EXPECT_EQ(meta.get<std::string>(), deep);
  auto sent = step_bodies();
  ASSERT_EQ(sent.size(), 4u);
  // The last entry of the second request is the answer to spawn_agents, the first call of the run.
  json spawned = sent[1]["contents"].back()["parts"][0]["functionResponse"]["response"];
  // The failure message is cut to 300 characters because the answer could carry the huge text
  // back.
  EXPECT_TRUE(spawned.contains("error")) << spawned.dump().substr(0, 300);
}

// Three stored values that must count as no server: a blank name beside a disabled entry, a list
// in which one entry has a number as its command, and an object where a list belongs. In the
// second, the bad entry also takes the well-formed "a" with it.
TEST_F(McpRun, NoEnabledServerMeansNoSearchAndNoPromptLine) {
  for (const char* stored : {R"([{"name":" ","command":"x"},{"name":"a","command":"x","disabled":true}])",
                             R"([{"name":"a","command":"x"},{"name":"b","command":5}])", R"({"name":"a"})"}) {
    backend_.mcp_servers.set(json::parse(stored));
    model(text("ok"));
    AgentRunRequest req;
    req.task = "hello";
    req.source = "mcp0";
    ASSERT_FALSE(run_agent_task(nullptr, backend_, req).error);
    // Requests pile up over the loop, so the last body is the one this round sent.
    json body = step_bodies().back();
    for (const auto& d : body["tools"]) EXPECT_NE(d["name"], "mcp_search") << stored;
    EXPECT_EQ(body.dump().find("Reach MCP servers"), std::string::npos) << stored;
  }
}

// Parts are joined by newlines. An image without a type is shown as "image", a resource without
// text leaves just its header, and an unknown part is dumped as JSON. With no content the
// structured value is used, and when the text is blank the whole result is dumped.
TEST(McpStep, RenderingAndWords) {
  struct Case {
    const char* result;
    std::string text;
  } cases[] = {
      {R"({"content":[{"type":"text","text":"hello"},{"type":"image","mimeType":"image/png"}]})",
       "hello\n[image returned: image/png]"},
      {R"({"content":[{"type":"image"},{"type":"resource","resource":{"uri":"file:///a","text":"A"}},{"type":"resource","resource":{"uri":"u"}},{"x":1}]})",
       "[image returned: image]\n[resource file:///a]\nA\n[resource u]\n{\"x\":1}"},
      {R"({"content":[],"structuredContent":{"a":1}})", R"({"a":1})"},
      {R"({"content":[{"type":"text","text":"  "}]})", R"({"content":[{"text":"  ","type":"text"}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_mcp_result(json::parse(c.result)), c.text) << c.result;
  // 25,000 characters are cut to 20,000 and an ellipsis is added after them, so the result is one
  // character longer than the limit.
  json long_text = {{"content", {{{"type", "text"}, {"text", std::string(25000, 'x')}}}}};
  EXPECT_EQ(render_mcp_result(long_text), std::string(20000, 'x') + "\u2026");
  // Words are lowercased, accented letters included, split at punctuation, and dropped when they
  // are a single letter.
  EXPECT_EQ(mcp_query_words("List GitHub-issues, a b c \u00c9t\u00e9!"),
            (std::vector<std::string>{"list", "github", "issues", "\u00e9t\u00e9"}));
}

// Two limits work together: one search returns at most 8 tools, and a run holds at most 16. The
// steps below share `loaded`, so their order and counts depend on each other.
TEST(McpStep, SearchLimits) {
  trovik::mcp::McpSession session({});
  for (int i = 0; i < 20; ++i) {
    std::string n = "t" + std::to_string(i);
    session.catalogue.push_back({"mcp__s__" + n, "s", n, "tool " + n, {{"type", "object"}}, {}});
  }
  json loaded = json::array();
  auto search = [&](const std::string& query) { return mcp_search(session, loaded, {{"query", query}}).value; };
  auto names = [](const json& v) {
    std::vector<std::string> out;
    for (const auto& t : v["tools"]) out.push_back(t["name"]);
    return out;
  };
  // One-letter words score nothing: the first 8 in catalogue order.
  json first = search("a b");
  EXPECT_EQ(names(first).size(), 8u);
  EXPECT_EQ(names(first)[0], "mcp__s__t0");
  EXPECT_EQ(first["message"], "8 tool(s) are now callable by the names below.");
  EXPECT_EQ(loaded.size(), 8u);
  // An already loaded tool is listed and counted but not loaded twice; the best score comes first.
  json again = search("t1 tool");
  // Every tool matches "tool", but t1 also matches the other word. Of the 8 listed, t1 was already
  // loaded, so 7 are new and 8 + 7 = 15.
  EXPECT_EQ(names(again)[0], "mcp__s__t1");
  EXPECT_EQ(loaded.size(), 15u);
  // With 15 loaded one more fits.
  EXPECT_EQ(names(search("t17")), std::vector<std::string>{"mcp__s__t17"});
  EXPECT_EQ(loaded.size(), 16u);
  // At 16 the search adds nothing, even though t18 exists and is not loaded yet.
  json full = search("t18");
  EXPECT_EQ(full["message"], "The MCP tool limit for this run is reached; use the tools already loaded.");
  EXPECT_TRUE(full["tools"].empty());
  // With the list full, the limit message takes precedence over "no match"; emptying the list
  // brings the other message back for a query that matches nothing.
  EXPECT_EQ(search("zzz nothing")["message"], "The MCP tool limit for this run is reached; use the tools already loaded.");
  loaded = json::array();
  EXPECT_EQ(search("zzz")["message"], "No matching MCP tool. Try different words, or continue with the built-in tools.");
}

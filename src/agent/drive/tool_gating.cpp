#include "agent/drive/tool_gating.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <set>

#include "agent/own_model/own_model_step.hpp"
#include "agent/tools/catalogue.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {


// The built-in tools gating knows: the catalogue's and the skill writer;
// anything else (skills, MCP) always stays.
bool is_gated(std::string_view name) { return name == "create_skill" || is_catalogue_tool(name); }

struct ToolGroup {
  std::vector<const char*> tools;
  std::vector<const char*> keywords;
};

const std::vector<ToolGroup>& groups() {
  static const std::vector<ToolGroup> g = {
      {{"job_start", "job_read", "job_write", "job_stop", "job_list"},
       {"server", "dev server", "localhost", "port", "watch", "watcher", "background", "logs", "log", "tail", "serve",
        "running", "npm run dev", "npm start", "dev", "build", "install", "repl", "interactive", "prompt", "stop the",
        "start the", "launch", "terminal", "keeps running", "long running"}},
      {{"web_search_many", "web_fetch_many"},
       {"research", "compare", "comparison", "sources", "latest", "find out", "look up", "search for", "investigate",
        "news", "best", "alternatives", "versus", "vs", "review", "reviews", "pricing", "price", "market", "report",
        "learn about", "how does", "what is", "who is", "competitors"}},
      {{"ask_research_model"},
       {"my model", "my ai", "my own model", "my llm", "kaggle", "uncensored", "abliterated", "self hosted",
        "local model", "second opinion", "research model", "ask my", "my gpu", "unfiltered"}},
      {{"recall", "forget"},
       {"remember", "recall", "forget", "last time", "earlier", "before", "previous", "learned", "we did", "you did",
        "again", "how did", "what port", "how do i start", "how do we"}},
      {{"create_skill"}, {"skill", "skills", "playbook", "save this as", "remember how", "teach you", "workflow for"}},
      {{"app_status"},
       {"backend", "connection", "connected", "connect", "sign in", "signed in", "login", "logged in", "offline",
        "not working", "nolari vantor", "mcp", "extension", "status", "health", "why is", "keeps failing"}},
      {{"spawn_agents"},
       {"parallel", "in parallel", "research", "compare", "investigate", "audit", "each", "several", "multiple",
        "across", "review all", "analyze all", "analyse all", "every", "all the", "survey", "explore", "codebase",
        "refactor"}},
      {{"watch_video"},
       {"video", "youtube", "watch", "transcript", "transcribe", "clip", "timestamp", "episode", "tutorial", "lecture",
        "summarize this", "what does it say"}},
      {{"download_file"}, {"download", "save from", "installer", "zip", "pdf", "image", "fetch the file"}},
      {{"get_clipboard", "set_clipboard"}, {"clipboard", "copy", "paste", "copied"}},
      {{"notify"}, {"notify", "notification", "let me know", "alert", "when done", "when it finishes"}},
      {{"create_document"},
       {"docx", "word", "document", "report", "letter", "essay", "cv", "resume", "proposal", "memo", "write up"}},
      {{"delegate_to_browser", "check_browser_task"},
       {"browser", "website", "site", "log in", "login", "sign in", "form", "online", "web app", "http", "www", "order",
        "book", "buy", "post", "email", "gmail", "linkedin", "youtube", "search for", "look up"}},
  };
  return g;
}

std::string name_of(const json& declaration) { return util::json_text_or(declaration, "name"); }

StepContext with_tools(const StepContext& full, json tools) {
  StepContext ctx = full;
  ctx.tool_names.clear();
  for (const auto& d : tools)
    if (d.is_object() && d.contains("name") && d["name"].is_string()) ctx.tool_names.push_back(d["name"]);
  ctx.tools = std::move(tools);
  return ctx;
}

}  // namespace


StepContext gate_tools(const StepContext& full, std::string_view task, bool browser_linked) {
  const std::string words = normalize_words(task);
  std::set<std::string> allowed(core_tool_names().begin(), core_tool_names().end());
  for (const auto& group : groups()) {
    bool browser_group =
        std::find_if(group.tools.begin(), group.tools.end(), [](const char* t) {
          return std::string_view(t) == "delegate_to_browser";
        }) != group.tools.end();
    if (browser_group && !browser_linked) continue;
    if (contains_any_phrase(words, group.keywords)) allowed.insert(group.tools.begin(), group.tools.end());
  }
  json kept = json::array();
  for (const auto& d : full.tools) {
    std::string name = name_of(d);
    if (allowed.count(name) || name == "use_skill" || !is_gated(name)) kept.push_back(d);
  }
  std::size_t n = full.tools.size();
  if (kept.size() < std::min<std::size_t>(n, core_tool_names().size())) kept = full.tools;
  return with_tools(full, std::move(kept));
}

void widen_tool_set(const std::string& source, const StepContext& full, StepContext& ctx, bool& widened) {
  if (widened || is_main_window_run(source)) return;
  widened = true;
  ctx.tool_names = full.tool_names;
  ctx.tools = full.tools;
}

bool offers_tool(const StepContext& ctx, const std::string& name) {
  return std::find(ctx.tool_names.begin(), ctx.tool_names.end(), name) != ctx.tool_names.end();
}

std::string normalize_words(std::string_view text) {
  std::string out = " ";
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = util::decode_utf8(text, pos);
    if (c == 0x2019) c = '\'';
    bool word = c == '\'' || (c != 0xFFFD && g_unichar_isalnum(c));
    if (word) {
      char buf[8];
      int n = g_unichar_to_utf8(c, buf);
      gchar* low = g_utf8_strdown(buf, n);
      out += low;
      g_free(low);
      in_word = true;
    } else if (in_word) {
      out += ' ';
      in_word = false;
    }
  }
  if (in_word) out += ' ';
  return out;
}

bool contains_any_phrase(const std::string& words, std::span<const char* const> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](const char* p) { return words.find(" " + std::string(p) + " ") != std::string::npos; });
}

}  // namespace trovik::agent
